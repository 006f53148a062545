// Serves a folder on 127.0.0.1 over plain HTTP, as the page needs it: the types the
// browser insists on for modules and WebAssembly, and no caching, so a rebuilt page is
// the one that loads. Loopback only; another host needs HTTPS (audio worklets and Web
// MIDI run only in a secure context, and loopback is one).
//   node web/serve.mjs FOLDER [PORT]   (PORT 0 or none: any free port)
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
  '.song': 'text/plain; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
};

// A server of folder on 127.0.0.1:port; resolves to it once it listens.
export function serve(folder, port = 0) {
  const root = path.resolve(folder);
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const file = path.join(root, decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname));
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    response.writeHead(200, {
      'Content-Type': kTypes[path.extname(file)] ?? 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [folder, port] = process.argv.slice(2);
  const server = await serve(folder ?? '.', Number(port ?? 8000));
  console.log(`Velvane's page: http://127.0.0.1:${server.address().port}/  (Ctrl+C stops)`);
}
