#pragma once

// A reply body as it was before its Content-Encoding: none, gzip or zstd; empty when the bytes are
// not whole in that encoding (or the encoding is another), so a test compares against nothing.

#include <zlib.h>
#include <zstd.h>

#include <string>

namespace gatewaytest {

inline std::string decompressed(const std::string &encoding, const std::string &body)
{
    std::string out;
    char buffer[65536];
    if (encoding.empty())
        return body;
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
            status = inflate(&z, Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - z.avail_out);
        }
        inflateEnd(&z);
        return status == Z_STREAM_END ? out : std::string();
    }
    if (encoding == "zstd") {
        ZSTD_DCtx *context = ZSTD_createDCtx();
        ZSTD_inBuffer in{body.data(), body.size(), 0};
        std::size_t left = 1;
        while (in.pos < in.size && !ZSTD_isError(left)) {
            ZSTD_outBuffer o{buffer, sizeof buffer, 0};
            left = ZSTD_decompressStream(context, &o, &in);
            out.append(buffer, o.pos);
        }
        ZSTD_freeDCtx(context);
        return left == 0 ? out : std::string();
    }
    return {};
}

} // namespace gatewaytest
