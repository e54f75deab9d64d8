#pragma once

// A reply body as it was before its Content-Encoding: none, gzip or zstd; empty when the bytes are
// not whole in that encoding (or the encoding is another), so a test compares against nothing, or
// as far as it has come.

#include <zlib.h>
#include <zstd.h>

#include <string>

namespace gatewaytest {

/// Whether the body must have come whole (anything less decodes to nothing), or is read as far as
/// it has come (a streamed reply still arriving).
enum class BodyPart { Whole, SoFar };

inline std::string decompressed(const std::string &encoding, const std::string &body,
                                BodyPart part = BodyPart::Whole)
{
    std::string out;
    char buffer[65536];
    if (encoding.empty())
        return body;
    const bool whole = part == BodyPart::Whole;
    if (encoding == "gzip") {
        z_stream z{};
        if (inflateInit2(&z, 15 + 16) != Z_OK)
            return {};
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.data()));
        z.avail_in = uInt(body.size());
        int status = Z_OK;
        while (status == Z_OK) {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            status = inflate(&z, Z_SYNC_FLUSH);
            out.append(buffer, sizeof buffer - z.avail_out);
        }
        inflateEnd(&z);
        return status == Z_STREAM_END || !whole ? out : std::string();
    }
    if (encoding == "zstd") {
        ZSTD_DCtx *context = ZSTD_createDCtx();
        ZSTD_inBuffer in{body.data(), body.size(), 0};
        std::size_t left = 1;
        bool filled = true;
        // On while input is left, or while the last round filled the buffer (more may be held).
        while (!ZSTD_isError(left) && (in.pos < in.size || filled)) {
            ZSTD_outBuffer o{buffer, sizeof buffer, 0};
            left = ZSTD_decompressStream(context, &o, &in);
            out.append(buffer, o.pos);
            filled = o.pos == o.size;
        }
        ZSTD_freeDCtx(context);
        return left == 0 || (!whole && !ZSTD_isError(left)) ? out : std::string();
    }
    return {};
}

} // namespace gatewaytest
