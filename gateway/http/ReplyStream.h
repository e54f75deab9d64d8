#pragma once

#include "http/Compression.h"
#include "soap/ReplyWriter.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace ornavel::gateway {

class RequestCancel;

/// The body of a reply that is sent while it is written: the worker writing it pushes pieces, the
/// connection takes them and sends each as an HTTP/1.1 chunk. At most about `capacity` bytes wait
/// between the two; past that the worker waits, so a slow client holds the writer back instead of
/// filling the gateway's memory. Thread-safe.
class ReplyStream final
{
public:
    static constexpr std::size_t defaultCapacity = 2 * 1024 * 1024;

    explicit ReplyStream(std::size_t capacity = defaultCapacity) : m_capacity(capacity) {}
    ReplyStream(const ReplyStream &) = delete;
    ReplyStream &operator=(const ReplyStream &) = delete;

    /// Worker: the body's coding, set before the first piece.
    void setEncoding(ContentEncoding encoding);
    [[nodiscard]] ContentEncoding encoding() const;
    /// Worker: hands bytes over, waiting while the buffer is full. False once the connection has
    /// given up on the reply: nothing more needs writing.
    [[nodiscard]] bool push(std::string bytes);
    /// Worker: every byte has been pushed.
    void finish();
    /// Worker: the body stops here, unfinished; the connection cuts the reply off.
    void fail();

    enum class Take { Piece, Wait, End, Cut };
    /// Connection: the next piece, into `piece`. On Wait, `ready` is called once, on the worker's
    /// thread, when there is more to take.
    [[nodiscard]] Take take(std::string &piece, std::function<void()> ready);
    /// Connection: the reply goes no further; a waiting worker is woken, and its pushes refused.
    void abandon();

private:
    void wakeReader(std::unique_lock<std::mutex> &lock);

    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_room;
    std::deque<std::string> m_pieces;
    std::size_t m_buffered = 0;
    std::function<void()> m_ready;
    ContentEncoding m_encoding = ContentEncoding::Identity;
    bool m_finished = false;
    bool m_failed = false;
    bool m_abandoned = false;
};

/// Writes a reply's bytes into a ReplyStream, compressed as they come when the client takes
/// compression, in pieces of about `pieceBytes`. Throws Stopped from write() once the connection
/// gave up on the reply or its client is gone, so the writer stops early.
class StreamSink final : public soap::ByteSink
{
public:
    struct Stopped
    {
    };
    static constexpr std::size_t pieceBytes = 128 * 1024;

    StreamSink(ReplyStream &stream, ContentEncoding wanted, const RequestCancel *cancel);
    void write(const char *data, std::size_t size) override;
    /// Hands over what was written so far, compressed as far as it goes, without ending the body.
    void flush() override;
    /// Flushes the compressor and hands over the rest; the body is complete.
    void finish();

private:
    void hand(ContentEncoding encoding);

    ReplyStream &m_stream;
    const RequestCancel *m_cancel;
    std::string m_out;
    CompressingSink m_sink;
    bool m_started = false;
};

} // namespace ornavel::gateway
