import { createServer } from "node:net";
import { expect, it } from "vitest";
import { doubleInstalled, nodeWebSocket } from "./testDouble";

it.skipIf(!doubleInstalled)("a socket closed while it still connects, with no error handler, closes and throws nothing", async () => {
  // a server that takes the connection and never answers the handshake
  const server = createServer(() => {}).listen(0, "127.0.0.1");
  await new Promise((r) => server.once("listening", r));
  const { port } = server.address() as { port: number };
  const NodeWebSocket = await nodeWebSocket();
  const uncaught: unknown[] = [];
  const onUncaught = (e: unknown) => uncaught.push(e);
  process.on("uncaughtException", onUncaught);
  try {
    const socket = new NodeWebSocket(`ws://127.0.0.1:${port}/`);
    const closed = new Promise<boolean>((r) => socket.addEventListener("close", () => r(true)));
    await new Promise((r) => setTimeout(r, 50));
    socket.close();
    expect(await closed).toBe(true);
    await new Promise((r) => setTimeout(r, 100));
    expect(uncaught).toEqual([]);
  } finally {
    process.off("uncaughtException", onUncaught);
    server.close();
  }
});
