// Any bytes, in any pieces: the streaming tokenizer accepts or refuses them without a crash, and
// how the bytes are cut changes neither the verdict nor what it reports.
#include <XmlTokenizer.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

class Recorder final : public ornavel::XmlHandler
{
public:
    std::string events;
    bool startElement(std::string_view name, const std::vector<ornavel::XmlAttribute> &attributes) override
    {
        events += '<';
        events.append(name);
        for (const ornavel::XmlAttribute &a : attributes) {
            events += ' ';
            events.append(a.name);
            events += '=';
            events.append(a.value);
        }
        events += '>';
        return true;
    }
    bool endElement() override
    {
        events += "</>";
        return true;
    }
    // Pieces of one text may come cut anywhere: joined, they must be the same.
    bool text(std::string_view piece) override
    {
        events.append(piece);
        return true;
    }
};

bool read(std::string_view bytes, std::size_t cut, std::string &events)
{
    Recorder recorder;
    ornavel::XmlTokenizer tokenizer(recorder, 64);
    const bool ok =
        tokenizer.feed(bytes.substr(0, cut)) && tokenizer.feed(bytes.substr(cut)) && tokenizer.finish();
    if (!ok && !tokenizer.stoppedByHandler() && tokenizer.error().isEmpty())
        __builtin_trap(); // a refusal must say why
    events = std::move(recorder.events);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes say where to cut the rest.
    const std::size_t at = (std::size_t(data[0]) << 8 | data[1]);
    const std::string_view bytes(reinterpret_cast<const char *>(data + 2), size - 2);
    std::string whole;
    std::string pieces;
    const bool wholeOk = read(bytes, bytes.size(), whole);
    const bool piecesOk = read(bytes, bytes.empty() ? 0 : at % (bytes.size() + 1), pieces);
    if (wholeOk != piecesOk || (wholeOk && whole != pieces))
        __builtin_trap();
    return 0;
}
