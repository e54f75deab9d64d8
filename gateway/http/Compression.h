#pragma once

#include "soap/ReplyWriter.h"

#include <memory>
#include <string>
#include <string_view>

namespace ornavel::gateway {

enum class ContentEncoding { Identity, Gzip, Zstd };

/// The encoding for a reply, from the request's Accept-Encoding: zstd when offered, else gzip,
/// else none. A coding refused with q=0 is never chosen.
[[nodiscard]] ContentEncoding chooseEncoding(std::string_view acceptEncoding);
/// "gzip", "zstd" or "" for identity.
[[nodiscard]] const char *encodingName(ContentEncoding encoding);

/// A sink that compresses what it is given into `out` as it comes, at a fast level, so a big reply
/// is held once, compressed. Replies that end under `threshold` bytes are left as they are, since
/// compressing them costs more than it saves.
class CompressingSink final : public soap::ByteSink
{
public:
    CompressingSink(ContentEncoding wanted, std::string &out, std::size_t threshold = 1024);
    ~CompressingSink() override;
    CompressingSink(const CompressingSink &) = delete;
    CompressingSink &operator=(const CompressingSink &) = delete;

    void write(const char *data, std::size_t size) override;
    /// What the compressor holds goes into `out`, decodable as it stands; the stream goes on.
    void flush() override;
    /// Flushes the compressor; returns the encoding the bytes in `out` are in.
    ContentEncoding finish();
    /// The encoding of what is in `out` so far: the wanted one once compression has begun.
    [[nodiscard]] ContentEncoding encodingSoFar() const
    {
        return m_codec ? m_wanted : ContentEncoding::Identity;
    }

private:
    struct Codec;
    void start();

    ContentEncoding m_wanted;
    std::string &m_out;
    std::size_t m_threshold;
    std::unique_ptr<Codec> m_codec;
    bool m_finished = false;
};

} // namespace ornavel::gateway
