export { startTestServer } from './src/server.mjs';
export { APP_ORIGIN } from './src/cors.mjs';
