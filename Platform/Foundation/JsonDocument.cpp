#include "Platform/Foundation/JsonDocument.hpp"

#include "Platform/Foundation/JsonDetail.hpp"
#include "Platform/Foundation/JsonNumberText.hpp"

#include <algorithm>
#include <cstring>

namespace platform::json {

namespace {

// A state that once took a larger document than this is not kept: its buffers, about fifteen bytes for each byte of
// input, would stay with the thread. Editor payloads of a few hundred kilobytes stay well below it.
constexpr std::size_t largestKeptCapacity = std::size_t{4} << 20;

thread_local std::unique_ptr<detail::DocumentState> spareState;

std::unique_ptr<detail::DocumentState> takeState() {
    if (spareState) {
        return std::move(spareState);
    }
    auto state = std::make_unique<detail::DocumentState>();
    state->parser = std::make_unique<simdjson::dom::parser>();
    return state;
}

void giveBack(std::unique_ptr<detail::DocumentState> state) noexcept {
    // A document read while another is open on this thread simply lets its state go.
    if (!state || spareState || state->parser->capacity() > largestKeptCapacity ||
        state->sourceCapacity > largestKeptCapacity) {
        return;
    }
    state->nodes.clear();
    state->bigNumbers.clear();
    state->numberOffsets.clear();
    state->numbersMapped = false;
    spareState = std::move(state);
}

void copySource(detail::DocumentState& state, const char* data, std::size_t size) {
    if (state.sourceCapacity < size || !state.source) {
        state.source.reset(new char[size + simdjson::SIMDJSON_PADDING]);
        state.sourceCapacity = size;
    }
    if (size != 0) {
        std::memcpy(state.source.get(), data, size);
    }
    std::memset(state.source.get() + size, 0, simdjson::SIMDJSON_PADDING);
    state.sourceSize = size;
}

// Writes a placeholder over every number that the parser refused for its size alone, keeping its text aside. False
// when there is none, so that the input stays refused for what else is wrong with it.
bool setBigNumbersAside(detail::DocumentState& state) {
    const auto& parsed = *state.parser->implementation;
    char* const text = state.source.get();
    const std::string_view whole(text, state.sourceSize);
    for (std::uint32_t index = 0; index < parsed.n_structural_indexes; ++index) {
        const std::uint32_t offset = parsed.structural_indexes[index];
        if (offset >= whole.size()) {
            break;
        }
        const char first = text[offset];
        if (first != '-' && (first < '0' || first > '9')) {
            continue;
        }
        const std::string_view token = whole.substr(offset, detail::numberLength(whole.substr(offset)));
        const std::optional<detail::NumberText> number = detail::NumberText::parse(token);
        if (!number || !number->exceedsParser() || token.size() < 3) {
            continue;
        }
        state.bigNumbers.push_back({offset, std::string(token)});
        std::memcpy(text + offset, "0.0", 3);
        std::memset(text + offset + 3, ' ', token.size() - 3);
    }
    return !state.bigNumbers.empty();
}

std::unique_ptr<detail::DocumentState> parse(const char* data, std::size_t size) {
    std::unique_ptr<detail::DocumentState> state = takeState();
    copySource(*state, data, size);
    auto result = state->parser->parse(state->source.get(), size, false);
    if (result.error() == simdjson::NUMBER_ERROR && setBigNumbersAside(*state)) {
        result = state->parser->parse(state->source.get(), size, false);
    }
    if (result.error() != simdjson::SUCCESS) {
        giveBack(std::move(state));
        throw DecodingError::dataCorrupted({}, "The given data was not valid JSON.");
    }
    state->root = result.value_unsafe();
    return state;
}

// What an element is made of: the document it belongs to and its index on that document's tape.
struct TapeReference {
    const simdjson::dom::document* document;
    std::size_t index;
};
static_assert(sizeof(TapeReference) == sizeof(simdjson::dom::element));

} // namespace

namespace detail {

void DocumentState::mapNumbers() {
    numbersMapped = true;
    // Every structural position but a comma or a colon is one entry on the tape, a number two; the tape begins with
    // the root's own entry.
    const auto& parsed = *parser->implementation;
    const std::uint64_t* const tape = parser->doc.tape.get();
    std::size_t entry = 1;
    for (std::uint32_t index = 0; index < parsed.n_structural_indexes; ++index) {
        const std::uint32_t offset = parsed.structural_indexes[index];
        if (offset >= sourceSize) {
            break;
        }
        const char first = source[offset];
        if (first == ',' || first == ':') {
            continue;
        }
        if (first == '-' || (first >= '0' && first <= '9')) {
            const auto type = static_cast<char>(tape[entry] >> 56);
            if (type != 'l' && type != 'u' && type != 'd') {
                // Not the layout this walk expects: no number's text is known then, and the readers refuse.
                numberOffsets.clear();
                return;
            }
            numberOffsets.emplace_back(entry, offset);
            entry += 2;
        } else {
            entry += 1;
        }
    }
}

std::optional<std::uint32_t> DocumentState::offsetOf(simdjson::dom::element element) {
    if (!numbersMapped) {
        mapNumbers();
    }
    const std::size_t entry = std::bit_cast<TapeReference>(element).index;
    const auto found = std::lower_bound(numberOffsets.begin(), numberOffsets.end(), entry,
                                        [](const auto& number, std::size_t key) { return number.first < key; });
    if (found == numberOffsets.end() || found->first != entry) {
        return std::nullopt;
    }
    return found->second;
}

const BigNumber* DocumentState::bigNumber(simdjson::dom::element element) {
    if (bigNumbers.empty()) {
        return nullptr;
    }
    const std::optional<std::uint32_t> offset = offsetOf(element);
    if (!offset) {
        return nullptr;
    }
    const auto found = std::lower_bound(bigNumbers.begin(), bigNumbers.end(), *offset,
                                        [](const BigNumber& number, std::uint32_t key) { return number.offset < key; });
    return found != bigNumbers.end() && found->offset == *offset ? &*found : nullptr;
}

std::string_view DocumentState::numberText(simdjson::dom::element element) {
    if (const BigNumber* big = bigNumber(element)) {
        return big->text;
    }
    const std::optional<std::uint32_t> offset = offsetOf(element);
    if (!offset) {
        return {};
    }
    const std::string_view rest = std::string_view(source.get(), sourceSize).substr(*offset);
    return rest.substr(0, numberLength(rest));
}

} // namespace detail

Document::Document(std::string_view json) : state_(parse(json.data(), json.size())) {}

Document::Document(std::span<const std::uint8_t> bytes)
    : state_(parse(reinterpret_cast<const char*>(bytes.data()), bytes.size())) {}

Document::~Document() {
    giveBack(std::move(state_));
}

Document::Document(Document&&) noexcept = default;

Document& Document::operator=(Document&& other) noexcept {
    if (this != &other) {
        giveBack(std::move(state_));
        state_ = std::move(other.state_);
    }
    return *this;
}

Value Document::root() const {
    return Value(detail::store(state_->root), state_.get(), nullptr, {}, 0, Value::Step::root);
}

} // namespace platform::json
