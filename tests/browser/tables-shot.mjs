// SPDX-License-Identifier: GPL-3.0-or-later
// The README's pictures of the page in tables mode on a phone: the first screen, and a first
// player waiting at a new table with its invite. scripts/screenshots runs it with the gateway
// named as the tests name it:
//   VELMAR_WEB=… node tables-shot.mjs docs/web-tables-first.png docs/web-tables-invite.png
import {Phone, Web, launch, open, start, stopAll, waitForStatus} from './lib.mjs';

const [firstShot, inviteShot] = process.argv.slice(2);
const browser = await launch();
try {
  await start(Web, ['--tables', '2'], 4080);
  const ann = await open(browser, {url: 'http://localhost:4080/', context: Phone});
  await ann.fill('#name', 'Ann');
  await ann.screenshot({path: firstShot});
  await ann.getByRole('button', {name: 'New game'}).click();
  await waitForStatus(ann, 'Waiting for a second player.');
  await ann.waitForFunction(() => document.querySelector('#invite img').complete);
  await ann.screenshot({path: inviteShot});
} finally {
  await browser.close();
  await stopAll();
}
