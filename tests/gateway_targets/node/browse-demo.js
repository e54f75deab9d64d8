// Browses the demo's sample database through node-soap, a SOAP stack we did not write, the way the
// app does: schemas, an object list, a selected row's DDL, INSERT and detail tabs.
// Usage: node browse-demo.js ROOT_URL USER PASSWORD (node-soap from tests/gateway/node, by NODE_PATH)
'use strict';
const assert = require('node:assert/strict');
const soap = require('soap');

const [root, userName, password] = process.argv.slice(2);

function attr(xml, name) {
  const m = new RegExp(`\\b${name}="([^"]*)"`).exec(xml);
  return m ? m[1] : undefined;
}

// The text of a result document whose root holds only text.
function text(xml) {
  const body = /^<Result[^>]*>([\s\S]*)<\/Result>$/.exec(xml)[1];
  return body.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&amp;/g, '&');
}

async function main() {
  const client = await soap.createClientAsync(`${root}VAZEdaZor/DOVEdivizEduZidIduredev?wsdl`);
  const [login] = await client.validateLoginAsync({ userName, password });
  const userId = Number(attr(login.return, 'UserId'));
  assert.ok(userId > 0, login.return);
  const setCookie = [].concat(client.lastResponseHeaders['set-cookie'] || []);
  client.addHttpHeader('Cookie', setCookie.map((line) => line.split(';')[0]).join('; '));

  const [list] = await client.GetConnectionsAsync({ userId });
  const connectionId = Number(/<con_id>(\d+)<\/con_id>/.exec(list.return)[1]);

  const [schemas] = await client.SchemasNameAsync({ connection: { CONNECTION_ID: connectionId, USERGUID: userId } });
  assert.match(schemas.return, /Name="Schemaslist"><Schema Name="main" Value="0"\/>/);
  assert.match(schemas.return, /Name="DefaultSchemas"/);
  assert.match(schemas.return, /ObjectTypeName="TABLE" IsDeatilViewEnabled="yes" IsShowDDLEnabled="yes" IsGenerateInst="yes"/);

  const params = (extra) => ({
    CONNECTIONID: connectionId, OBJECT_TYPE_NAME: 'TABLE', SCHEMA_NAME: 'main', SCHEMA_INDEX: 0, USERGUID: userId,
    ...extra,
  });
  const [tables] = await client.GetDatabaseDataAsync({ params: params({}) });
  assert.match(tables.return, /<Row><OWNER>main<\/OWNER><TABLE_NAME>customers<\/TABLE_NAME>/);
  const row = { OWNER: 'main', TABLE_NAME: 'orders' };
  const [ddl] = await client.GetDDLAsync({ params: params(row) });
  assert.match(ddl.return, /^<Result ResultType="string">CREATE TABLE orders \(/);
  const [insert] = await client.Get_Insert_StatemenAsync({ params: params(row) });
  assert.match(text(insert.return), /^INSERT INTO "main"."orders" \("id", "customer_id", .*\nVALUES \(<<id INTEGER>>, /);
  const [header] = await client.Get_Detail_ViewAsync({ params: params(row) });
  const screens = [...header.return.matchAll(/ScreenId="([^"]+)"/g)].map((m) => m[1]);
  assert.deepEqual(screens, ['COLUMNS', 'INDEXES', 'CONSTRAINTS', 'TRIGGERS', 'DATA', 'DDL', 'STATISTICS']);
  for (const screen of screens) {
    const [tab] = await client.Get_Detail_ViewAsync({ params: params({ ...row, SCREEN_ID: screen }) });
    assert.equal(attr(tab.return, 'Error'), undefined, tab.return);
  }
  console.log('node-soap browsed the demo database: all checks passed');
}

main().catch((err) => {
  console.error(err && err.stack ? err.stack : err);
  process.exit(1);
});
