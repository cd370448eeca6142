// Feeds arbitrary bytes to the JSON readers of the Status records, as another program of the product hands them to
// the Status actor. Byte 0 chooses the record (QuotaSnapshot or HarrowbyWayfenQuotaInfo); the rest is the JSON.
// Anything but a DecodingError or a record is a bug. A record that was read must write, read back equal to itself
// and settle on the same bytes after one more pass (the Float percentages make this the check of the Float reader
// and writer).
#include "Fuzz/Records/RecordRoundTrip.hpp"
#include "Status/HarrowbyWayfenQuotaInfo.hpp"
#include "Status/QuotaSnapshot.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzz::records::checkJsonRecord;
    static constexpr fuzz::records::Check checks[] = {checkJsonRecord<status::QuotaSnapshot>,
                                                      checkJsonRecord<status::HarrowbyWayfenQuotaInfo>};
    fuzz::records::runChosenCheck(data, size, checks);
    return 0;
}
