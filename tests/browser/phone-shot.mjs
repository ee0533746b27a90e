// SPDX-License-Identifier: GPL-3.0-or-later
// The README's picture of the page on a phone: a first player waits for a second, with the
// invite. scripts/screenshots runs it with the programs named as the tests name them:
//   VELMAR_SERVER=… VELMAR_WEB=… node phone-shot.mjs docs/web-phone.png
import {Phone, joinAs, launch, startGame, stopAll, waitForStatus} from './lib.mjs';

const browser = await launch();
try {
  await startGame();
  const ann = await joinAs(browser, 'Ann', {url: 'http://localhost:4080/', context: Phone});
  await waitForStatus(ann, 'Waiting for a second player.');
  await ann.waitForFunction(() => document.querySelector('#invite img').complete);
  await ann.screenshot({path: process.argv[2], fullPage: true});
} finally {
  await browser.close();
  await stopAll();
}
