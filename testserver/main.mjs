#!/usr/bin/env node
// Starts the team-server double for trying the program by hand:
//   node testserver/main.mjs [--port N] [--allow-origin ORIGIN]...
import { startTestServer } from './index.mjs';

const args = process.argv.slice(2);
const options = { allowedOrigins: [] };
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--port') options.port = Number(args[++i]);
  else if (args[i] === '--allow-origin') options.allowedOrigins.push(args[++i]);
  else {
    console.error(`usage: node main.mjs [--port N] [--allow-origin ORIGIN]...`);
    process.exit(2);
  }
}

const server = await startTestServer(options);
console.log(server.url);
const stop = () => server.stop().then(() => process.exit(0));
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
