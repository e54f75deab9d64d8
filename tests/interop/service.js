// Hosts the gateway's contract on node-soap so the client's SOAP layer can be checked against a
// stack we did not write. Usage: node service.js WSDL_FILE
// Listens on a free loopback port, prints "PORT <n>", and ends when its standard input closes.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const soap = require('soap');

const path = '/VAZEdaZor/DOVEdivizEduZidIduredev';

function escapeXml(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

const operations = {
  validateLogin(args) {
    return { return: `${args.userName}|${args.password}` };
  },
  GetConnections(args) {
    return { return: `<Connections><Connection><con_id>${escapeXml(args.userId)}</con_id></Connection></Connections>` };
  },
  CreateConnection(args) {
    const connection = args.connection || {};
    return { return: Object.keys(connection).map((k) => `${k}=${connection[k]}`).join(';') };
  },
  SqlEditor(args) {
    const query = (args.params && args.params.QUERY_STRING) || '';
    return { return: `<Result ResultType="string">${escapeXml(query)}</Result>` };
  },
  GetDDL() {
    throw { Fault: { faultcode: 'soap:Server', faultstring: 'Table <t> & "co" is gone' } };
  },
  ValidateServerUrl() {
    return { return: true };
  },
};

const server = http.createServer((req, res) => {
  res.statusCode = 404;
  res.end();
});

server.listen(0, '127.0.0.1', () => {
  const port = server.address().port;
  const wsdl = fs.readFileSync(process.argv[2], 'utf8').replace(/__PORT__/g, String(port));
  const soapServer = soap.listen(server, { path, services: { GatewayService: { GatewayPort: operations } }, xml: wsdl });
  // Text arguments must arrive exactly as sent, blanks and line breaks included.
  soapServer.wsdl.options.preserveWhitespace = true;
  process.stdout.write(`PORT ${port}\n`);
});

process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
