#include "http/Routes.h"

#include "auth/SessionCookies.h"
#include "http/HeaderText.h"
#include "http/HelpPage.h"
#include "http/ServerState.h"
#include "operations/Operations.h"
#include "soap/ServiceContract.h"
#include "soap/SoapMessage.h"
#include "soap/Wsdl.h"

#include <functional>
#include <memory>
#include <utility>

namespace ornavel::gateway {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Header = http::request<http::empty_body>;

constexpr std::size_t largeBodyBytes = 256 * 1024;

std::string_view view(beast::string_view s)
{
    return {s.data(), s.size()};
}

QByteArray cookieValue(const Header &header, const char *name)
{
    const std::string wanted = std::string(name) + "=";
    for (auto it = header.find(http::field::cookie); it != header.end() && it->name() == http::field::cookie;
         ++it) {
        const std::string_view value = view(it->value());
        std::size_t pos = 0;
        while (pos < value.size()) {
            std::size_t end = value.find(';', pos);
            if (end == std::string_view::npos)
                end = value.size();
            const std::string_view pair = http_text::trimmed(value.substr(pos, end - pos));
            if (pair.substr(0, wanted.size()) == wanted)
                return QByteArray(pair.data() + wanted.size(), qsizetype(pair.size() - wanted.size()));
            pos = end + 1;
        }
    }
    return {};
}

soap::SoapFault internalError()
{
    return {QStringLiteral("soap:Server"), QStringLiteral("Internal error.")};
}

Reply notFound()
{
    Reply reply;
    reply.status = 404;
    reply.body = "Not found.\n";
    return reply;
}

// A reply made at once, compressed when the client takes it.
Reply compressed(const ServerState &server, const Header &header, Reply reply)
{
    if (!server.config.limits.compression)
        return reply;
    const ContentEncoding wanted = chooseEncoding(view(header[http::field::accept_encoding]));
    if (wanted == ContentEncoding::Identity)
        return reply;
    std::string out;
    CompressingSink sink(wanted, out);
    sink.write(reply.body.data(), reply.body.size());
    reply.encoding = sink.finish();
    reply.body = std::move(out);
    return reply;
}

Reply serviceDescription(const ServerState &server, const Header &header)
{
    const QString root = server.rootFor(view(header[http::field::host]));
    const QString endpoint = root.left(root.size() - 1) + QLatin1String(soap::endpointPath);
    Reply reply;
    reply.contentType = xmlType;
    reply.body = soap::serviceDescription(endpoint).toStdString();
    return reply;
}

Reply helpPageReply(const ServerState &server, const Header &header)
{
    Reply reply;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = helpPage(server.rootFor(view(header[http::field::host]))).toStdString();
    return reply;
}

// A fault of the request's reading, as a reply.
Reply faultReply(const ServerState &server, const soap::SoapFault &fault, ContentEncoding encoding)
{
    Reply reply;
    reply.contentType = xmlType;
    reply.noStore = true;
    reply.status = 500;
    CompressingSink sink(server.config.limits.compression ? encoding : ContentEncoding::Identity, reply.body);
    const QByteArray bytes = soap::writeFault(fault);
    sink.write(bytes.constData(), std::size_t(bytes.size()));
    reply.encoding = sink.finish();
    return reply;
}

// Calls `first` once, before the first bytes of a reply go on: a streamed reply reaches its
// connection only then, so a text that runs long before it has anything to send is still a
// request being served, whose client's leaving cancels it.
class FirstBytesSink final : public soap::ByteSink
{
public:
    FirstBytesSink(soap::ByteSink &next, std::function<void()> first)
        : m_next(next), m_first(std::move(first))
    {
    }
    void write(const char *data, std::size_t size) override
    {
        if (m_first)
            std::exchange(m_first, nullptr)();
        m_next.write(data, size);
    }
    void flush() override { m_next.flush(); }

private:
    soap::ByteSink &m_next;
    std::function<void()> m_first;
};

// How a reply is written: its compression, the result document's form inside `return`, and
// whether the client takes a chunked body (HTTP/1.1).
struct ReplyShape
{
    ContentEncoding encoding;
    soap::DocumentForm form;
    bool chunked;
    bool tail; ///< the client reads a SQL result's summary at its end (soap::tailDocumentsValue)
};

// Runs on a worker: the SOAP call, written straight into the (compressed) reply body, or for a big
// result document into a stream that the connection sends while it is written. Answers through
// `respond`, once, and never throws once it has.
void soapReply(ServerState &server, const soap::SoapCall &call, const QByteArray &session,
               const QByteArray &device, const std::string &address, ReplyShape shape, RequestCancel *cancel,
               const Respond &respond)
{
    const ContentEncoding encoding =
        server.config.limits.compression ? shape.encoding : ContentEncoding::Identity;
    Reply reply;
    reply.contentType = xmlType;
    reply.noStore = true;
    reply.operation = call.operation->name;
    // A result sent with its summary at the end goes out while it is read, so it needs chunks.
    const CallContext context{server.services, session, QString::fromStdString(address),
                              device,          cancel,  shape.tail && shape.chunked};
    OperationOutcome outcome = runOperation(call, context);
    if (!outcome.newSessionToken.isEmpty())
        reply.cookies.push_back(cookies::sessionCookie(outcome.newSessionToken, server.config.tls()));
    if (!outcome.newDeviceToken.isEmpty())
        reply.cookies.push_back(cookies::deviceCookie(outcome.newDeviceToken, server.config.tls()));
    if (outcome.writeDocument && outcome.streamed && shape.chunked) {
        auto stream = std::make_shared<ReplyStream>();
        reply.stream = stream;
        bool responded = false;
        const auto answer = [&] {
            if (!std::exchange(responded, true))
                respond(std::move(reply));
        };
        try {
            StreamSink sink(*stream, encoding, cancel);
            FirstBytesSink first(sink, answer);
            soap::ReplyWriter writer(*call.operation, first, shape.form);
            outcome.writeDocument(writer.document());
            writer.finish();
            answer();
            sink.finish();
        } catch (...) {
            // The client is gone, or the rest cannot be written: the reply is cut off, never
            // ended as if it were whole.
            stream->fail();
        }
        answer();
        outcome = OperationOutcome();
        // The spool and the compressor leave free pages that the allocator would keep.
        server.trimAfterBurst();
        return;
    }
    CompressingSink sink(encoding, reply.body);
    {
        soap::ReplyWriter writer(*call.operation, sink, shape.form);
        if (call.operation->returns == soap::ValueKind::Boolean)
            writer.document().plainText(outcome.boolean ? "true" : "false");
        else if (outcome.writeDocument)
            outcome.writeDocument(writer.document());
        else
            writer.document().markup(outcome.document);
        writer.finish();
    }
    reply.encoding = sink.finish();
    reply.memory = std::move(outcome.memory);
    // A big document held whole (for an HTTP/1.0 client) counts against the results' memory until
    // it is sent, as its spool did; taken without waiting, since it is already held.
    if (outcome.streamed)
        (void)reply.memory.growTo(qint64(reply.body.size()), std::chrono::milliseconds(0));
    respond(std::move(reply));
}

// The gateway's queue is full (the client may send again: soap:Client), or the user's share of it.
Reply busyFault(const QString &code, const QString &message)
{
    Reply reply;
    reply.status = 503;
    reply.close = true;
    reply.contentType = xmlType;
    reply.body = soap::writeFault({code, message}).toStdString();
    return reply;
}

// Work for a pool is taken while the queue has room; the caller answers 503 otherwise.
bool admitted(ServerState &server)
{
    const HttpLimits &limits = server.config.limits;
    if (server.pending.fetch_add(1) < limits.workers + limits.queueLength)
        return true;
    --server.pending;
    return false;
}

Reply json(unsigned status, const char *body)
{
    Reply reply;
    reply.status = status;
    reply.contentType = "application/json";
    reply.noStore = true;
    reply.body = body;
    return reply;
}

// For load balancers and monitoring: 200 while the store can be read, 503 when it cannot, when the
// gateway has no room for more work or when it is stopping. The check reads a file, so it runs on
// a store worker.
std::optional<Reply> health(ServerState &server, Respond respond)
{
    // A load balancer takes a draining gateway out before it is gone.
    if (server.stopping) {
        Reply stopping = json(503, "{\"status\":\"stopping\",\"reason\":\"The gateway is stopping.\"}\n");
        stopping.close = true;
        return stopping;
    }
    const auto answer = [](bool readable) {
        return readable ? json(200, "{\"status\":\"ok\"}\n")
                        : json(503, "{\"status\":\"unavailable\",\"reason\":\"The gateway cannot "
                                    "read its store.\"}\n");
    };
    // Shorter than any load balancer's interval, so each of its checks still sees the store now.
    constexpr std::chrono::milliseconds reuse{250};
    {
        const std::lock_guard lock(server.healthMutex);
        if (server.healthCheckedAt != std::chrono::steady_clock::time_point{} &&
            std::chrono::steady_clock::now() - server.healthCheckedAt < reuse)
            return answer(server.healthReadable);
    }
    if (!admitted(server)) {
        Reply busy =
            json(503, "{\"status\":\"busy\",\"reason\":\"The gateway has no room for more work.\"}\n");
        busy.close = true;
        return busy;
    }
    net::post(*server.storePool,
              [&server, answer, respond = std::move(respond), work = net::make_work_guard(server.ioc)] {
                  const bool readable = server.services.store().check().ok();
                  {
                      const std::lock_guard lock(server.healthMutex);
                      server.healthCheckedAt = std::chrono::steady_clock::now();
                      server.healthReadable = readable;
                  }
                  --server.pending;
                  respond(answer(readable));
              });
    return std::nullopt;
}

// Every request is parsed on the store pool; one that works on a database goes on to the
// database pool, so a long query never holds up a login or the profile list.
std::optional<Reply> soapEndpoint(ServerState &server, RouteRequest request, Respond respond)
{
    if (!admitted(server))
        return busyFault(QStringLiteral("soap:Client"),
                         QStringLiteral("The gateway is busy; try again shortly."));
    // Our client asks for result documents inline; every other client gets them as text.
    const std::string_view documents = view(request.header[soap::inlineDocumentsHeader]);
    const bool inlined = soap::headerHasToken(documents, soap::inlineDocumentsValue);
    const ReplyShape shape{chooseEncoding(view(request.header[http::field::accept_encoding])),
                           inlined ? soap::DocumentForm::Inline : soap::DocumentForm::Escaped,
                           request.header.version() >= 11,
                           inlined && soap::headerHasToken(documents, soap::tailDocumentsValue)};
    net::post(*server.storePool,
              [&server, respond = std::move(respond), work = net::make_work_guard(server.ioc),
               body = std::move(request.body), session = cookieValue(request.header, cookies::sessionName),
               device = cookieValue(request.header, cookies::deviceName), address = request.clientAddress,
               shape, cancel = std::move(request.cancel)]() mutable {
                  const bool large = std::size_t(body.size()) >= largeBodyBytes;
                  auto reading = std::make_shared<soap::RequestReading>();
                  try {
                      *reading = soap::readRequest(std::move(body));
                  } catch (...) {
                      reading->fault = internalError();
                  }
                  // A large body leaves free pages in the arena of the I/O thread that read it.
                  if (large)
                      server.trimNowAndAfterBurst();
                  if (reading->fault) {
                      --server.pending;
                      return respond(faultReply(server, *reading->fault, shape.encoding));
                  }
                  const bool database = usesDatabase(reading->call);
                  const qint64 user = database ? server.services.sessions().userOf(session) : 0;
                  const auto answer = [&server, respond, reading, session = std::move(session),
                                       device = std::move(device), address = std::move(address), shape,
                                       cancel = std::move(cancel)] {
                      bool responded = false;
                      const Respond once = [&server, &respond, &responded](Reply reply) {
                          responded = true;
                          --server.pending;
                          respond(std::move(reply));
                      };
                      try {
                          soapReply(server, reading->call, session, device, address, shape, cancel.get(),
                                    once);
                      } catch (...) {
                          if (!responded)
                              once(faultReply(server, internalError(), ContentEncoding::Identity));
                      }
                  };
                  if (!database)
                      return answer();
                  if (!server.postDatabaseWork(user, [answer, work = std::move(work)] { answer(); })) {
                      --server.pending;
                      respond(busyFault(QStringLiteral("soap:Server"),
                                        QStringLiteral("The gateway is busy with your other requests; "
                                                       "try again shortly.")));
                  }
              });
    return std::nullopt;
}

} // namespace

bool asksForDescription(std::string_view query)
{
    std::size_t pos = 0;
    while (pos <= query.size()) {
        std::size_t end = query.find('&', pos);
        if (end == std::string_view::npos)
            end = query.size();
        const std::string_view name = query.substr(pos, std::min(end, query.find('=', pos)) - pos);
        if (name == "wsdl" || name == "WSDL")
            return true;
        pos = end + 1;
    }
    return false;
}

std::optional<Reply> route(ServerState &server, RouteRequest request, Respond respond)
{
    const Header &header = request.header;
    if (header.method() == http::verb::post)
        return request.path == soap::endpointPath
                   ? soapEndpoint(server, std::move(request), std::move(respond))
                   : notFound();
    if (request.path == "/health")
        return health(server, std::move(respond));
    Reply reply;
    if (request.path == "/") {
        reply = helpPageReply(server, header);
    } else if (request.path == soap::endpointPath && asksForDescription(request.query)) {
        reply = serviceDescription(server, header);
    } else if (request.path == soap::endpointPath) {
        reply.body = "This is the SOAP endpoint of the Ornavel gateway; its description is at ?wsdl.\n";
    } else {
        reply = notFound();
    }
    return compressed(server, header, std::move(reply));
}

} // namespace ornavel::gateway
