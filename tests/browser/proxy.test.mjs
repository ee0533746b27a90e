// SPDX-License-Identifier: GPL-3.0-or-later
// The page over HTTPS through a real nginx in front of the gateway, configured as the README
// says, with a certificate of its own: its WebSocket is wss://, and the game goes on as ever.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync, spawn} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {awaitListening, cellLabel, invited, joinAs, launch, move, startGame, stopAll, waitForStatus,
        waitForTurn} from './lib.mjs';

const Name = 'velmar.example';
const Public = `https://${Name}:4443/`;

let dir, nginx, browser, direct;

// The proxy's configuration, as in the README, with everything it writes kept in dir. As root
// nginx would hand its workers to nobody, who may not write there.
function configuration() {
  const user = process.getuid() === 0 ? 'user root;' : '';
  return `${user}
daemon off;
worker_processes 1;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log;
events { worker_connections 64; }
http {
  access_log ${dir}/access.log;
  client_body_temp_path ${dir}/body;
  proxy_temp_path ${dir}/proxy;
  fastcgi_temp_path ${dir}/fastcgi;
  uwsgi_temp_path ${dir}/uwsgi;
  scgi_temp_path ${dir}/scgi;
  map $http_upgrade $connection_upgrade {
    default upgrade;
    '' close;
  }
  server {
    listen 127.0.0.1:4443 ssl;
    server_name ${Name};
    ssl_certificate ${dir}/cert.pem;
    ssl_certificate_key ${dir}/key.pem;
    location / {
      proxy_pass http://127.0.0.1:4080;
      proxy_http_version 1.1;
      proxy_set_header Host $http_host;
      proxy_set_header X-Forwarded-Proto $scheme;
      proxy_set_header Upgrade $http_upgrade;
      proxy_set_header Connection $connection_upgrade;
      proxy_read_timeout 1h;
    }
  }
}
`;
}

before(async () => {
  dir = mkdtempSync(path.join(tmpdir(), 'velmar-nginx-'));
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1',
                           '-subj', `/CN=${Name}`, '-addext', `subjectAltName=DNS:${Name}`,
                           '-keyout', `${dir}/key.pem`, '-out', `${dir}/cert.pem`], {stdio: 'ignore'});
  writeFileSync(`${dir}/nginx.conf`, configuration());
  nginx = spawn('nginx', ['-p', dir, '-c', `${dir}/nginx.conf`, '-e', `${dir}/error.log`], {stdio: 'inherit'});
  await startGame(['--allow-host', Name]);
  await awaitListening(nginx, 4443).catch(() => {
    throw new Error(`nginx does not listen: ${readFileSync(`${dir}/error.log`, 'utf8')}`);
  });
  // The public name leads to the proxy on this machine; its certificate is the test's own.
  browser = await launch([`--host-resolver-rules=MAP ${Name} 127.0.0.1`]);
  direct = await launch();
});

after(async () => {
  await browser?.close();
  await direct?.close();
  nginx?.kill('SIGTERM');
  await stopAll();
  rmSync(dir, {recursive: true, force: true});
});

test('over https through nginx the page plays on wss://, and invites by the public address', async () => {
  const context = await browser.newContext({ignoreHTTPSErrors: true});
  const page = await context.newPage();
  const sockets = [];
  page.on('websocket', (socket) => sockets.push(socket.url()));
  const response = await page.goto(Public);
  assert.equal(response.status(), 200);
  await page.fill('#name', 'Ann');
  await page.press('#name', 'Enter');
  await waitForStatus(page, 'Waiting for a second player.');
  assert.deepEqual(sockets, [`wss://${Name}:4443/play`]);
  assert.equal(await page.locator('#address').textContent(), Public);
  assert.equal(await invited(page), Public);

  const bob = await joinAs(direct, 'Bob');
  await move(page, 4);
  await waitForTurn(bob);
  assert.equal(await cellLabel(bob, 4), 'Cell 5: ring');
  // And a reload comes back through the proxy too.
  await page.reload();
  await waitForStatus(page, "Bob's turn.");
  assert.equal(await cellLabel(page, 4), 'Cell 5: ring');
});
