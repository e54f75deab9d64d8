/*
 * Decodes reply bodies in two ways that share the encodings and the output step of 256 KiB.
 * decode() takes a whole body and returns a whole result under a cap; Stream takes the body in
 * pieces, hands each output piece to a sink and has no cap of its own, so the sink has to set the
 * limit. A Stream keeps its decoder state between feed() calls and is judged complete only by
 * finish(), after the last piece.
 */
#include "business/ReplyDecoder.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <memory>

namespace ReplyDecoder {

namespace {

// Output grows by this much per step, so the cap is checked long before a bomb can go off.
constexpr qint64 kStep = 256 * 1024;

// Grows the result step by step until zlib reports the end, the cap is passed or the data fails.
// Only a complete stream keeps its body; the other outcomes return it empty.
Result inflateGzip(const QByteArray &raw, qint64 cap)
{
    Result out;
    z_stream stream{};
    // 16 + MAX_WBITS: a gzip wrapper only, with its checksum verified.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        out.status = Status::Damaged;
        return out;
    }
    const std::unique_ptr<z_stream, int (*)(z_stream *)> guard(&stream, inflateEnd);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.constData()));
    stream.avail_in = static_cast<uInt>(raw.size());
    qint64 used = 0;
    for (;;) {
        if (used + kStep > out.body.size()) {
            // One byte beyond the cap is enough to prove an overflow. With a cap of 300000 the
            // buffer goes to 262144, then to 300001, and never further; at the cap exactly there
            // is still one free byte for zlib to write to.
            out.body.resize(std::min(used + kStep, cap + 1));
        }
        stream.next_out = reinterpret_cast<Bytef *>(out.body.data() + used);
        stream.avail_out = static_cast<uInt>(out.body.size() - used);
        const int rc = inflate(&stream, Z_NO_FLUSH);
        used = out.body.size() - stream.avail_out;
        if (used > cap) {
            out.status = Status::TooLarge;
            out.body.clear();
            return out;
        }
        if (rc == Z_STREAM_END) {
            // Anything after the end of the stream is not a reply we understand.
            out.status = stream.avail_in == 0 ? Status::Ok : Status::Damaged;
            break;
        }
        // All input taken with output space left means zlib waits for more. If the output was full
        // too, another round is needed, since zlib may still hold decoded bytes.
        if (rc != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0)) {
            // A bad stream, or one cut short.
            out.status = Status::Damaged;
            break;
        }
    }
    out.body.resize(out.status == Status::Ok ? used : 0);
    return out;
}

Result inflateZstd(const QByteArray &raw, qint64 cap)
{
    Result out;
    const std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx *)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!ctx) {
        out.status = Status::Damaged;
        return out;
    }
    ZSTD_inBuffer in{raw.constData(), static_cast<size_t>(raw.size()), 0};
    qint64 used = 0;
    // Starts non-zero so that an empty body still enters the loop and is found cut short, not
    // accepted as an empty result.
    size_t pending = 1;
    // ZSTD_decompressStream returns 0 once a frame is complete and flushed; input left after that
    // is read as a further frame.
    while (in.pos < in.size || pending != 0) {
        if (used + kStep > out.body.size()) {
            out.body.resize(std::min(used + kStep, cap + 1));
        }
        ZSTD_outBuffer buffer{out.body.data() + used, static_cast<size_t>(out.body.size() - used), 0};
        const size_t before = in.pos;
        pending = ZSTD_decompressStream(ctx.get(), &buffer, &in);
        used += static_cast<qint64>(buffer.pos);
        if (ZSTD_isError(pending)) {
            out.status = Status::Damaged;
            break;
        }
        if (used > cap) {
            out.status = Status::TooLarge;
            break;
        }
        if (pending != 0 && in.pos == in.size && in.pos == before && buffer.pos < buffer.size) {
            // Input is spent but the frame is not complete: cut short.
            out.status = Status::Damaged;
            break;
        }
    }
    out.body.resize(out.status == Status::Ok ? used : 0);
    return out;
}

} // namespace

Encoding fromHeader(const QByteArray &contentEncoding)
{
    // Coding names are case-insensitive. A list such as "gzip, zstd" matches none of them and
    // becomes Unknown.
    const QByteArray name = contentEncoding.trimmed().toLower();
    if (name.isEmpty() || name == "identity") {
        return Encoding::Identity;
    }
    if (name == "gzip" || name == "x-gzip") {
        return Encoding::Gzip;
    }
    if (name == "zstd") {
        return Encoding::Zstd;
    }
    return Encoding::Unknown;
}

Result decode(QByteArray raw, Encoding encoding, qint64 cap)
{
    switch (encoding) {
    case Encoding::Identity:
        if (raw.size() > cap) {
            return {Status::TooLarge, {}};
        }
        return {Status::Ok, std::move(raw)};
    case Encoding::Gzip:
        return inflateGzip(raw, cap);
    case Encoding::Zstd:
        return inflateZstd(raw, cap);
    case Encoding::Unknown:
        break;
    }
    return {Status::Damaged, {}};
}

// Lives on the heap behind the unique_ptr because zlib's inner state points back at its z_stream,
// which therefore must not move.
struct Stream::State
{
    z_stream zlib{};
    bool zlibReady = false;
    ZSTD_DCtx *zstd = nullptr;
    std::unique_ptr<char[]> out{new char[kStep]};

    ~State()
    {
        if (zlibReady)
            inflateEnd(&zlib);
        if (zstd)
            ZSTD_freeDCtx(zstd);
    }
};

Stream::Stream(Encoding encoding) : m_encoding(encoding), m_state(std::make_unique<State>())
{
    if (encoding == Encoding::Gzip) {
        m_state->zlibReady = inflateInit2(&m_state->zlib, 16 + MAX_WBITS) == Z_OK;
        m_damaged = !m_state->zlibReady;
    } else if (encoding == Encoding::Zstd) {
        m_state->zstd = ZSTD_createDCtx();
        m_damaged = m_state->zstd == nullptr;
    } else if (encoding == Encoding::Unknown) {
        m_damaged = true;
    }
}

Stream::~Stream() = default;

Status Stream::feed(std::string_view in, const Sink &sink)
{
    if (m_damaged || m_stopped)
        return Status::Damaged;
    if (in.empty())
        return Status::Ok;
    // Passes a piece to the sink and remembers a refusal for good; empty pieces are held back, so
    // the sink never sees one.
    const auto hand = [this, &sink](std::string_view piece) {
        if (!piece.empty() && !sink(piece))
            m_stopped = true;
        return !m_stopped;
    };
    switch (m_encoding) {
    case Encoding::Identity:
        if (!hand(in))
            return Status::Damaged;
        return Status::Ok;
    case Encoding::Gzip: {
        if (m_ended) {
            // Anything after the end of the stream is not a reply we understand.
            m_damaged = true;
            return Status::Damaged;
        }
        z_stream &z = m_state->zlib;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        while (z.avail_in > 0 && !m_ended) {
            z.next_out = reinterpret_cast<Bytef *>(m_state->out.get());
            z.avail_out = static_cast<uInt>(kStep);
            const int rc = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that this call could make no progress; the stream stays
            // usable.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                m_damaged = true;
                return Status::Damaged;
            }
            if (!hand(std::string_view(m_state->out.get(), kStep - z.avail_out)))
                return Status::Damaged;
            m_ended = rc == Z_STREAM_END;
            if (rc == Z_BUF_ERROR && z.avail_out == kStep)
                break; // no progress possible: more input is needed
        }
        // Catches bytes after the end within this piece; the check at the top catches those that
        // come in a later one.
        if (m_ended && z.avail_in > 0) {
            m_damaged = true;
            return Status::Damaged;
        }
        return Status::Ok;
    }
    case Encoding::Zstd: {
        ZSTD_inBuffer input{in.data(), in.size(), 0};
        bool full = false;
        // Until the input is spent and the output no longer fills the buffer (which may hold back more).
        while (input.pos < input.size || full) {
            ZSTD_outBuffer output{m_state->out.get(), static_cast<size_t>(kStep), 0};
            const size_t before = input.pos;
            const size_t rc = ZSTD_decompressStream(m_state->zstd, &output, &input);
            if (ZSTD_isError(rc)) {
                m_damaged = true;
                return Status::Damaged;
            }
            // 0: a frame ended here; a call that moved nothing says nothing about the frame.
            if (rc == 0)
                m_ended = true;
            else if (input.pos != before || output.pos > 0)
                m_ended = false;
            // A frame that ends just as the buffer fills leaves this true, so one more call is
            // made without input; it moves nothing and so leaves m_ended as it was.
            full = output.pos == output.size;
            if (!hand(std::string_view(m_state->out.get(), output.pos)))
                return Status::Damaged;
        }
        return Status::Ok;
    }
    case Encoding::Unknown:
        break;
    }
    return Status::Damaged;
}

Status Stream::finish() const
{
    if (m_damaged || m_stopped)
        return Status::Damaged;
    // Plain bytes carry no end mark, so a shortened body cannot be noticed here. A compressed body
    // that never brought a byte has no end either and is Damaged.
    if (m_encoding == Encoding::Identity)
        return Status::Ok;
    return m_ended ? Status::Ok : Status::Damaged;
}

} // namespace ReplyDecoder
