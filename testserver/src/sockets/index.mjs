// WebSocket endpoints by path.
export function createSocketEndpoints() {
  return {
    docs: null,
    handleUpgrade() {
      return false;
    },
    async close() {},
  };
}
