// A loopback HTTPS server for update tests. Each path answers in one of these ways:
//   {body}                       with its Content-Length
//   {body, chunked: true}        in chunks, without a length
//   {body, stall: true}          announces the length, sends half and then nothing more
//   {status}                     that status and a short text
//   {location}                   a 302 redirect there
// Bodies are Buffers or text. As a program: `node update_server.mjs <key> <cert> <routes.json>`
// serves the routes (a body may be given as {"file": path}; "{origin}" in a text body becomes the
// server's own origin) and prints its port.
import { readFileSync } from 'node:fs';
import https from 'node:https';
import { pathToFileURL } from 'node:url';

export async function startUpdateServer({ key, cert }) {
  const routes = new Map();
  const requests = [];
  const sockets = new Set();
  const server = https.createServer({ key, cert }, (req, res) => {
    const path = new URL(req.url, 'https://localhost').pathname;
    requests.push(path);
    const route = routes.get(path);
    if (!route) {
      res.writeHead(404).end('not found');
      return;
    }
    if (route.location) {
      res.writeHead(302, { Location: route.location }).end();
      return;
    }
    if (route.status) {
      res.writeHead(route.status, { 'Content-Type': 'text/plain' }).end('failure');
      return;
    }
    const body = Buffer.isBuffer(route.body) ? route.body : Buffer.from(route.body ?? '');
    if (route.chunked) {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      const piece = Math.max(1, Math.ceil(body.length / 8));
      for (let i = 0; i < body.length; i += piece) res.write(body.subarray(i, i + piece));
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
    if (route.stall) {
      res.write(body.subarray(0, Math.floor(body.length / 2)));
      return;
    }
    res.end(body);
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    port,
    origin: `https://localhost:${port}`,
    routes,
    requests,
    set(path, route) {
      routes.set(path, route);
    },
    close() {
      for (const s of sockets) s.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [keyFile, certFile, routesFile] = process.argv.slice(2);
  const server = await startUpdateServer({ key: readFileSync(keyFile), cert: readFileSync(certFile) });
  const table = JSON.parse(readFileSync(routesFile, 'utf8'));
  for (const [path, route] of Object.entries(table)) {
    if (route.file) route.body = readFileSync(route.file);
    else if (typeof route.body === 'string') route.body = route.body.replaceAll('{origin}', server.origin);
    server.set(path, route);
  }
  process.stdout.write(`${server.port}\n`);
  process.on('SIGTERM', () => server.close().then(() => process.exit(0)));
}
