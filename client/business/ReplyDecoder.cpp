#include "business/ReplyDecoder.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <memory>

namespace ReplyDecoder {

namespace {

// Output grows by this much per step, so the cap is checked long before a bomb can go off.
constexpr qint64 kStep = 256 * 1024;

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
    size_t pending = 1;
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

} // namespace ReplyDecoder
