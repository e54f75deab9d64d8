/*
 * Picks a reply encoding from the Accept-Encoding header and compresses the body as it is written.
 * CompressingSink appends to the caller's string: plain text at first, then, once the threshold is
 * reached or flush() is called, start() replaces that text with its compressed form and later
 * writes go through the codec. finish() must come last, as it ends the compressed stream; it
 * returns the encoding the body really has, which can differ from the one wanted.
 */
#include "http/Compression.h"

#include "http/HeaderText.h"

#include <zlib.h>
#include <zstd.h>

#include <cstdlib>
#include <cstring>

namespace ornavel::gateway {

namespace {

using http_text::iequals;
using http_text::trimmed;

// Low levels for both codecs, trading size for less CPU time per reply.
constexpr int gzipLevel = 1;
constexpr int zstdLevel = 1;

// q is "0", "0.0", "0.00"... for a refusal; anything else counts as acceptance.
bool refused(std::string_view params)
{
    std::size_t pos = 0;
    while (pos < params.size()) {
        std::size_t end = params.find(';', pos);
        if (end == std::string_view::npos)
            end = params.size();
        std::string_view p = trimmed(params.substr(pos, end - pos));
        if (p.size() >= 2 && (p[0] == 'q' || p[0] == 'Q') && p[1] == '=') {
            p.remove_prefix(2);
            // The first q decides. "0.00" has only zeros and dots, so it refuses; "0.5" has a 5
            // and accepts; an empty value accepts too.
            return !p.empty() && p.find_first_not_of("0.") == std::string_view::npos;
        }
        pos = end + 1;
    }
    return false;
}

} // namespace

// Weights serve only to refuse, not to rank: "gzip;q=1.0, zstd;q=0.1" gives Zstd, while "gzip,
// zstd;q=0" gives Gzip. If a coding is listed twice, the last entry counts. "*" is not matched, so
// alone it gives Identity.
ContentEncoding chooseEncoding(std::string_view acceptEncoding)
{
    bool gzip = false;
    bool zstd = false;
    std::size_t pos = 0;
    while (pos < acceptEncoding.size()) {
        std::size_t end = acceptEncoding.find(',', pos);
        if (end == std::string_view::npos)
            end = acceptEncoding.size();
        const std::string_view item = acceptEncoding.substr(pos, end - pos);
        const std::size_t semicolon = item.find(';');
        const std::string_view coding = trimmed(item.substr(0, semicolon));
        const bool ok = semicolon == std::string_view::npos || !refused(item.substr(semicolon + 1));
        if (iequals(coding, "zstd"))
            zstd = ok;
        else if (iequals(coding, "gzip") || iequals(coding, "x-gzip"))
            gzip = ok;
        pos = end + 1;
    }
    if (zstd)
        return ContentEncoding::Zstd;
    if (gzip)
        return ContentEncoding::Gzip;
    return ContentEncoding::Identity;
}

const char *encodingName(ContentEncoding encoding)
{
    switch (encoding) {
    case ContentEncoding::Gzip:
        return "gzip";
    case ContentEncoding::Zstd:
        return "zstd";
    default:
        return "";
    }
}

struct CompressingSink::Codec
{
    // Falls back to Identity when the codec cannot be set up; start() tests for that, and the
    // destructor then skips deflateEnd().
    ContentEncoding kind;
    z_stream z{};
    ZSTD_CCtx *zstd = nullptr;
    std::string pending; ///< what came before the threshold was reached

    explicit Codec(ContentEncoding k) : kind(k)
    {
        if (kind == ContentEncoding::Gzip) {
            // 15 + 16: a gzip wrapper rather than raw zlib.
            if (deflateInit2(&z, gzipLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                kind = ContentEncoding::Identity;
        } else if (kind == ContentEncoding::Zstd) {
            zstd = ZSTD_createCCtx();
            if (!zstd || ZSTD_isError(ZSTD_CCtx_setParameter(zstd, ZSTD_c_compressionLevel, zstdLevel)))
                kind = ContentEncoding::Identity;
        }
    }

    ~Codec()
    {
        if (kind == ContentEncoding::Gzip)
            deflateEnd(&z);
        ZSTD_freeCCtx(zstd);
    }

    enum class Step { Continue, Flush, End };

    // Appends to `out`, which must not be the string that `data` points into, because it is
    // resized while the input is being read.
    void compress(std::string &out, const char *data, std::size_t size, Step step)
    {
        const bool last = step == Step::End;
        const bool flush = step == Step::Flush;
        if (kind == ContentEncoding::Gzip) {
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
            z.avail_in = uInt(size);
            int status = Z_OK;
            // Goes on while input is left, for End until the trailer is out, and otherwise
            // whenever the output room was filled completely, since deflate may then hold more.
            do {
                const std::size_t room = std::max<std::size_t>(16384, size / 2);
                const std::size_t before = out.size();
                out.resize(before + room);
                z.next_out = reinterpret_cast<Bytef *>(out.data() + before);
                z.avail_out = uInt(room);
                status = deflate(&z, last ? Z_FINISH : flush ? Z_SYNC_FLUSH : Z_NO_FLUSH);
                // Cuts off the unused room: with 100 bytes before, 16384 of room and 16000 left
                // over, the string ends at 484.
                out.resize(before + room - z.avail_out);
            } while (z.avail_in > 0 || (last && status != Z_STREAM_END) || (!last && z.avail_out == 0));
        } else if (kind == ContentEncoding::Zstd) {
            ZSTD_inBuffer in{data, size, 0};
            std::size_t remaining = 0;
            do {
                const std::size_t room = std::max<std::size_t>(ZSTD_CStreamOutSize(), size / 2);
                const std::size_t before = out.size();
                out.resize(before + room);
                ZSTD_outBuffer o{out.data() + before, room, 0};
                // For a flush or an end the result is what is still to be written, so 0 means
                // done; for a plain continue only the consumed input matters.
                remaining = ZSTD_compressStream2(zstd, &o, &in,
                                                 last    ? ZSTD_e_end
                                                 : flush ? ZSTD_e_flush
                                                         : ZSTD_e_continue);
                out.resize(before + o.pos);
                if (ZSTD_isError(remaining))
                    std::abort(); // only a programming error makes a streaming compressor fail
            } while (in.pos < in.size || ((last || flush) && remaining != 0));
        }
    }
};

CompressingSink::CompressingSink(ContentEncoding wanted, std::string &out, std::size_t threshold)
    : m_wanted(wanted), m_out(out), m_threshold(threshold)
{
}

CompressingSink::~CompressingSink() = default;

void CompressingSink::start()
{
    m_codec = std::make_unique<Codec>(m_wanted);
    if (m_codec->kind == ContentEncoding::Identity) {
        // Stops later writes from trying again; the text collected so far stays in m_out as it is.
        m_wanted = ContentEncoding::Identity;
        m_codec.reset();
        return;
    }
    // Moved out first, as m_out is about to receive the compressed bytes of this same text.
    const std::string held = std::move(m_out);
    m_out.clear();
    m_codec->compress(m_out, held.data(), held.size(), Codec::Step::Continue);
}

void CompressingSink::write(const char *data, std::size_t size)
{
    if (m_codec) {
        m_codec->compress(m_out, data, size, Codec::Step::Continue);
        return;
    }
    // With a threshold of 1000, writes of 600 and 500 bytes leave 1100 here, and start() then
    // compresses all of them together.
    m_out.append(data, size);
    if (m_wanted != ContentEncoding::Identity && m_out.size() >= m_threshold)
        start();
}

void CompressingSink::flush()
{
    if (m_finished)
        return;
    // Compressed from here on even when short: a flushed start would fix the reply as identity.
    if (!m_codec && m_wanted != ContentEncoding::Identity)
        start();
    if (m_codec)
        m_codec->compress(m_out, nullptr, 0, Codec::Step::Flush);
}

// A second call adds nothing and returns the same answer. A body that stayed below the threshold
// and was never flushed is left plain and reported as Identity.
ContentEncoding CompressingSink::finish()
{
    if (!m_finished) {
        m_finished = true;
        if (m_codec)
            m_codec->compress(m_out, nullptr, 0, Codec::Step::End);
    }
    return m_codec ? m_wanted : ContentEncoding::Identity;
}

} // namespace ornavel::gateway
