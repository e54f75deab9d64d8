#pragma once

#include <QByteArray>

#include <functional>
#include <memory>
#include <string_view>

/// Undoes the content encoding of a reply body in bounded steps, so that a body which would
/// decode to more than the cap is refused before it is fully inflated.
namespace ReplyDecoder {

enum class Encoding { Identity, Gzip, Zstd, Unknown };
enum class Status { Ok, TooLarge, Damaged };

/// The encoding a Content-Encoding header names; empty and "identity" mean none.
[[nodiscard]] Encoding fromHeader(const QByteArray &contentEncoding);

struct Result
{
    Status status = Status::Ok;
    QByteArray body;
};

/// Decodes `raw`, stopping with TooLarge as soon as more than `cap` bytes have come out.
/// Unknown encodings are the caller's to refuse.
[[nodiscard]] Result decode(QByteArray raw, Encoding encoding, qint64 cap);

/// The same decoding piece by piece, as a body arrives: what comes out is handed on in bounded
/// pieces, so that a small input that inflates hugely never sits in memory whole.
class Stream
{
public:
    /// Takes a piece of decoded body; false stops the decoding (the consumer has had enough).
    using Sink = std::function<bool(std::string_view)>;

    explicit Stream(Encoding encoding);
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    /// Decodes the next piece of the body as received. Damaged once the input is known to be bad,
    /// and also when the sink stopped it (then stopped() says so).
    [[nodiscard]] Status feed(std::string_view in, const Sink &sink);
    /// The body has ended: Damaged when the compressed stream was cut short or had trailing bytes.
    [[nodiscard]] Status finish() const;
    [[nodiscard]] bool stopped() const { return m_stopped; }

private:
    struct State;
    Encoding m_encoding;
    std::unique_ptr<State> m_state;
    bool m_ended = false; ///< the compressed stream's end was seen
    bool m_damaged = false;
    bool m_stopped = false;
};

} // namespace ReplyDecoder
