// Measures how long each event of a paced stream takes from the stand-in service to a client's
// output: runs the client with its stdout on a pipe, notes the steady clock when each piece of
// output arrives, and matches the reply's characters to the events that carried them (each event
// carries `chars` ASCII characters of the reply, which starts after the marker's second
// occurrence in the output, the first being the greeting). The stand-in's --send-log gives each
// event's send time on the same clock (CLOCK_MONOTONIC), so nothing in the client is changed.
//
//   node output-delay.mjs SEND_LOG CHARS MARKER COMMAND [ARGS...]
//
// Prints "events N median X ms p90 Y ms max Z ms".
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';

const [sendLog, charsText, marker, command, ...args] = process.argv.slice(2);
const chars = Number(charsText);
const markerBytes = Buffer.from(marker);

const arrivals = [];  // arrivals[i]: when the last character of event i was read, in ns
let head = Buffer.alloc(0);  // output up to the reply's start, until that start is found
let replyBytes = -1;
const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'inherit'] });
child.stdout.on('data', (piece) => {
  const now = process.hrtime.bigint();
  if (replyBytes < 0) {
    head = Buffer.concat([head, piece]);
    const first = head.indexOf(markerBytes);
    const second = first < 0 ? -1 : head.indexOf(markerBytes, first + markerBytes.length);
    if (second < 0) return;
    replyBytes = head.length - (second + markerBytes.length);
    head = null;
  } else {
    replyBytes += piece.length;
  }
  while ((arrivals.length + 1) * chars <= replyBytes) arrivals.push(now);
});
child.on('close', (code) => {
  if (code !== 0) {
    console.error(`output-delay: ${command} exited with ${code}`);
    process.exit(1);
  }
  const delays = [];
  for (const line of readFileSync(sendLog, 'utf8').split('\n')) {
    const [index, sent] = line.split(' ');
    if (sent === undefined) continue;
    const arrived = arrivals[Number(index)];
    if (arrived !== undefined) delays.push(Number(arrived - BigInt(sent)) / 1e6);
  }
  if (delays.length === 0) {
    console.error('output-delay: no event of the send log reached the output');
    process.exit(1);
  }
  delays.sort((a, b) => a - b);
  const at = (q) => delays[Math.min(delays.length - 1, Math.floor(q * delays.length))];
  console.log(`events ${delays.length} median ${at(0.5).toFixed(2)} ms ` +
              `p90 ${at(0.9).toFixed(2)} ms max ${delays[delays.length - 1].toFixed(2)} ms`);
});
