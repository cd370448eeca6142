#include "Platform/Foundation/JsonDocument.hpp"

#include "Platform/Foundation/JsonDetail.hpp"

namespace platform::json {

namespace {

// A parser that once took a larger document than this is not kept: its buffers, about fifteen bytes for each byte of
// input, would stay with the thread. Editor payloads of a few hundred kilobytes stay well below it.
constexpr std::size_t largestKeptCapacity = std::size_t{4} << 20;

thread_local std::unique_ptr<simdjson::dom::parser> spareParser;

std::unique_ptr<simdjson::dom::parser> takeParser() {
    if (spareParser) {
        return std::move(spareParser);
    }
    return std::make_unique<simdjson::dom::parser>();
}

void giveBack(std::unique_ptr<simdjson::dom::parser> parser) noexcept {
    // A document read while another is open on this thread simply lets its parser go.
    if (parser && !spareParser && parser->capacity() <= largestKeptCapacity) {
        spareParser = std::move(parser);
    }
}

std::unique_ptr<detail::DocumentState> parse(const char* data, std::size_t size) {
    auto state = std::make_unique<detail::DocumentState>();
    state->parser = takeParser();
    auto result = state->parser->parse(data, size);
    if (result.error() != simdjson::SUCCESS) {
        giveBack(std::move(state->parser));
        throw DecodingError::dataCorrupted({}, "The given data was not valid JSON.");
    }
    state->root = result.value_unsafe();
    return state;
}

} // namespace

Document::Document(std::string_view json) : state_(parse(json.data(), json.size())) {}

Document::Document(std::span<const std::uint8_t> bytes)
    : state_(parse(reinterpret_cast<const char*>(bytes.data()), bytes.size())) {}

Document::~Document() {
    if (state_) {
        giveBack(std::move(state_->parser));
    }
}

Document::Document(Document&&) noexcept = default;

Document& Document::operator=(Document&& other) noexcept {
    if (this != &other) {
        if (state_) {
            giveBack(std::move(state_->parser));
        }
        state_ = std::move(other.state_);
    }
    return *this;
}

Value Document::root() const {
    return Value(detail::store(state_->root), state_.get(), nullptr, {}, 0, Value::Step::root);
}

} // namespace platform::json
