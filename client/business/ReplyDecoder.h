#pragma once

#include <QByteArray>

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

} // namespace ReplyDecoder
