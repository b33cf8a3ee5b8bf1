// Sending many frames on one socket without piling them up in memory: past a
// high-water mark of buffered bytes, the next send waits until the buffer has
// been handed to the network.

export const HIGH_WATER_BYTES = 4 * 1024 * 1024;

// true when the frame went out or was buffered at once, false when the socket
// is closed, else a promise of either once the buffer has drained (a plain
// value in the common case spares a 20,000-frame backfill as many awaits).
export function sendPaced(ws, frame, highWater = HIGH_WATER_BYTES) {
  if (ws.readyState !== ws.OPEN) return false;
  if (ws.bufferedAmount < highWater) {
    ws.send(frame);
    return true;
  }
  return new Promise((resolve) => {
    let settled = false;
    const done = () => {
      if (settled) return;
      settled = true;
      ws.off('close', done);
      resolve(ws.readyState === ws.OPEN);
    };
    ws.once('close', done);
    ws.send(frame, done);
  });
}
