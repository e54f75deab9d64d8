// Calls the gateway through node-soap, a SOAP stack we did not write: it must read our WSDL and
// talk to the operations on the gateway's own store.
// Usage: node interop.js ROOT_URL USER PASSWORD OPERATION_COUNT
'use strict';
const assert = require('node:assert/strict');
const soap = require('soap');

const [root, userName, password, operationCount] = process.argv.slice(2);

function attr(xml, name) {
  const m = new RegExp(`\\b${name}="([^"]*)"`).exec(xml);
  return m ? m[1] : undefined;
}

function profile(id, userId, name) {
  return {
    CONNECTION_ID: id, DB_TYPE_CD: 'SQLITE', CONNECTION_NAME: name, CONNECTION_DESCRIPTION: 'made by node-soap',
    DB_HOST_NAME: 'localhost', DB_PORT_ID: '0', DB_NAME: 'demo.sqlite', DB_USER_NAME: 'reader',
    DB_USER_PASSWORD: 'p<&>"w', CONNECTION_GROUP_NAME: 'tests', CONNECTION_ENV_CD: 'DEV',
    DB_ACCESS_MODE_CD: 'RO', REPO_FILE_NAME: '', REPO_DATE_TIME: '', DB_VERSION: '3', USERGUID: userId,
  };
}

async function main() {
  const client = await soap.createClientAsync(`${root}VAZEdaZor/DOVEdivizEduZidIduredev?wsdl`);
  const described = client.describe().OrnavelGateway.OrnavelGatewayPort;
  assert.equal(Object.keys(described).length, Number(operationCount), 'every operation is declared');

  const [valid] = await client.ValidateServerUrlAsync({});
  assert.equal(valid.return, true, 'ValidateServerUrl returns xsd:boolean true');

  const [refused] = await client.validateLoginAsync({ userName, password: password + 'x' });
  assert.equal(attr(refused.return, 'ErrorCode'), '2', 'a wrong password gives code 2');

  const [login] = await client.validateLoginAsync({ userName, password });
  const userId = Number(attr(login.return, 'UserId'));
  assert.ok(userId > 0, `login names the user: ${login.return}`);
  assert.equal(attr(login.return, 'UserName'), userName);
  const setCookie = [].concat(client.lastResponseHeaders['set-cookie'] || []);
  const session = setCookie.find((line) => line.startsWith('ornavel_session='));
  assert.ok(session, 'login sets the session cookie');
  assert.ok(setCookie.some((line) => line.startsWith('ornavel_device=')), 'login sets the device cookie');
  for (const line of setCookie) assert.match(line, /HttpOnly/);
  client.addHttpHeader('Cookie', setCookie.map((line) => line.split(';')[0]).join('; '));

  let [list] = await client.GetConnectionsAsync({ userId });
  const emptyList = '<Connections DatabaseTypes="SQLITE=SQLite;PG=PostgreSQL"/>';
  assert.equal(list.return, emptyList, 'a new user has no profiles');

  const [created] = await client.CreateConnectionAsync({ connection: profile(0, userId, 'from node') });
  assert.equal(attr(created.return, 'Error'), undefined, created.return);
  const id = Number(attr(created.return, 'ConnectionId'));
  assert.ok(id > 0);

  const [edited] = await client.CreateConnectionAsync({ connection: profile(id, userId, 'edited by node') });
  assert.equal(Number(attr(edited.return, 'ConnectionId')), id, edited.return);

  [list] = await client.GetConnectionsAsync({ userId });
  assert.match(list.return, new RegExp(`<con_id>${id}</con_id>`));
  assert.match(list.return, /<con_nme>edited by node<\/con_nme>/);
  // The saved password stays on the gateway: an empty field, marked as saved.
  assert.match(list.return, /<Connection PasswordSaved="yes"><con_id>/);
  assert.match(list.return, /<db_usr_pwd\/>|<db_usr_pwd><\/db_usr_pwd>/);
  assert.doesNotMatch(list.return, /p&lt;&amp;&gt;"w/);
  assert.match(list.return, /<db_Version>3<\/db_Version>/);

  const [foreign] = await client.GetConnectionsAsync({ userId: userId + 1000 });
  assert.equal(attr(foreign.return, 'ErrorCode'), '1', 'another user id gives code 1');

  const [deleted] = await client.DeleteConnectionAsync({ connection: profile(id, userId, '') });
  assert.equal(attr(deleted.return, 'Error'), undefined, deleted.return);
  [list] = await client.GetConnectionsAsync({ userId });
  assert.equal(list.return, emptyList);

  // A fault reaches node-soap as an error carrying our faultstring.
  await assert.rejects(client.GetConnectionsAsync({ userId: 'abc' }), (err) => {
    assert.match(String(err.root?.Envelope?.Body?.Fault?.faultstring ?? err), /must be an integer/);
    return true;
  });

  const [out] = await client.logoutAsync({});
  assert.equal(attr(out.return, 'Error'), undefined, out.return);
  const [ended] = await client.GetConnectionsAsync({ userId });
  assert.equal(attr(ended.return, 'ErrorCode'), '1', 'a logged-out session gives code 1');
  console.log('node-soap interop: all checks passed');
}

main().catch((err) => {
  console.error(err && err.stack ? err.stack : err);
  process.exit(1);
});
