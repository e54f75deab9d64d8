/*
 * Passes a reply body from the worker that writes it to the connection that sends it. StreamSink
 * gathers the encoded bytes and pushes them as pieces into a ReplyStream, whose one mutex guards
 * the queue and its end states. A full queue blocks the worker, while an empty one leaves the
 * reader's callback behind for the next push, finish, fail or abandon.
 */
#include "http/ReplyStream.h"

#include "targets/RequestCancel.h"

#include <utility>

namespace ornavel::gateway {

void ReplyStream::setEncoding(ContentEncoding encoding)
{
    const std::lock_guard lock(m_mutex);
    m_encoding = encoding;
}

ContentEncoding ReplyStream::encoding() const
{
    const std::lock_guard lock(m_mutex);
    return m_encoding;
}

// Enter with the lock held; it returns released. The callback runs outside the mutex, so it may
// call take() again without deadlock, and the exchange makes it fire once.
void ReplyStream::wakeReader(std::unique_lock<std::mutex> &lock)
{
    std::function<void()> ready = std::exchange(m_ready, nullptr);
    lock.unlock();
    if (ready)
        ready();
}

bool ReplyStream::push(std::string bytes)
{
    std::unique_lock lock(m_mutex);
    // The size is checked before adding, so a piece may overshoot the capacity: at the default 2
    // MiB, sixteen pieces of 128 KiB fill it and the seventeenth waits.
    m_room.wait(lock, [this] { return m_abandoned || m_buffered < m_capacity; });
    if (m_abandoned)
        return false;
    m_buffered += bytes.size();
    m_pieces.push_back(std::move(bytes));
    wakeReader(lock);
    return true;
}

void ReplyStream::finish()
{
    std::unique_lock lock(m_mutex);
    m_finished = true;
    wakeReader(lock);
}

void ReplyStream::fail()
{
    std::unique_lock lock(m_mutex);
    m_failed = true;
    m_pieces.clear();
    m_buffered = 0;
    wakeReader(lock);
}

ReplyStream::Take ReplyStream::take(std::string &piece, std::function<void()> ready)
{
    const std::lock_guard lock(m_mutex);
    if (m_failed || m_abandoned)
        return Take::Cut;
    if (!m_pieces.empty()) {
        piece = std::move(m_pieces.front());
        m_pieces.pop_front();
        m_buffered -= piece.size();
        m_room.notify_all();
        return Take::Piece;
    }
    // Tested only once the queue is empty, so pieces pushed before finish() still go out.
    if (m_finished)
        return Take::End;
    m_ready = std::move(ready);
    return Take::Wait;
}

void ReplyStream::abandon()
{
    std::unique_lock lock(m_mutex);
    m_abandoned = true;
    m_pieces.clear();
    m_buffered = 0;
    m_room.notify_all();
    // A connection waiting for a piece takes the cut instead.
    wakeReader(lock);
}

StreamSink::StreamSink(ReplyStream &stream, ContentEncoding wanted, const RequestCancel *cancel)
    : m_stream(stream), m_cancel(cancel), m_sink(wanted, m_out)
{
}

void StreamSink::write(const char *data, std::size_t size)
{
    // A reply whose client went away is not written to the end; one the gateway's stop cut is cut
    // by the drain's deadline, so what already ran still reaches its client.
    if (m_cancel && m_cancel->reason() == RequestCancel::Reason::ClientGone)
        throw Stopped{};
    m_sink.write(data, size);
    if (m_out.size() >= pieceBytes)
        hand(m_sink.encodingSoFar());
}

void StreamSink::hand(ContentEncoding encoding)
{
    // The coding is published before the first push, so a reader holding a piece can rely on it.
    if (!m_started) {
        m_stream.setEncoding(encoding);
        m_started = true;
    }
    if (m_out.empty())
        return; // an empty chunk would end the body
    std::string piece = std::move(m_out);
    m_out.clear();
    if (!m_stream.push(std::move(piece)))
        throw Stopped{};
}

void StreamSink::flush()
{
    if (m_cancel && m_cancel->reason() == RequestCancel::Reason::ClientGone)
        throw Stopped{};
    m_sink.flush();
    hand(m_sink.encodingSoFar());
}

void StreamSink::finish()
{
    // The compressor's last bytes reach m_out before hand() looks at it.
    hand(m_sink.finish());
    m_stream.finish();
}

} // namespace ornavel::gateway
