// A streaming chat client in Node over eventsource-parser: posts the same request as Velmora's
// benchmark and writes each delta of the reply to stdout as it arrives.
//
//   node sse-client.mjs URL   (key in VELMORA_API_KEY; a private CA in NODE_EXTRA_CA_CERTS)
import { request } from 'node:https';
import { createParser } from 'eventsource-parser';

const url = new URL(process.argv[2]);
const body = JSON.stringify({
  model: 'gpt-3.5-turbo',
  stream: true,
  messages: [{ role: 'user', content: 'hi' }],
});

let finished = false;
const parser = createParser({
  onEvent(event) {
    if (event.data === '[DONE]') {
      finished = true;
      return;
    }
    const delta = JSON.parse(event.data).choices?.[0]?.delta?.content;
    if (delta) process.stdout.write(delta);
  },
});

const req = request(
  url,
  {
    method: 'POST',
    headers: {
      Authorization: `Bearer ${process.env.VELMORA_API_KEY ?? ''}`,
      'Content-Type': 'application/json',
      'Content-Length': Buffer.byteLength(body),
    },
  },
  (response) => {
    if (response.statusCode !== 200) {
      console.error(`sse-client: HTTP ${response.statusCode}`);
      process.exit(1);
    }
    response.setEncoding('utf8');
    response.on('data', (text) => parser.feed(text));
    response.on('end', () => {
      if (!finished) {
        console.error('sse-client: the stream ended without [DONE]');
        process.exit(1);
      }
    });
  },
);
req.on('error', (error) => {
  console.error(`sse-client: ${error.message}`);
  process.exit(1);
});
req.end(body);
