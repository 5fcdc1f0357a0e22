// A forwarding HTTP proxy whose outgoing connections leave from a chosen local address (a loopback alias such as
// 127.0.0.2): a browser context set to use it reaches servers on this machine as a visitor from that address would.
// Plain requests come in absolute form ("GET http://host:port/path"); WebSockets and TLS come as CONNECT tunnels.
import { once } from 'node:events';
import { Agent, createServer, request } from 'node:http';
import { connect } from 'node:net';

/**
 * @param {string} localAddress
 * @returns {Promise<{ server: string, close: () => Promise<void> }>} `server` is the proxy's address for playwright
 */
export async function startSourceProxy(localAddress) {
  const agent = new Agent({ keepAlive: false });
  /** @type {Set<import('node:net').Socket>} */
  const open = new Set();
  const track = (/** @type {import('node:net').Socket} */ socket) => {
    open.add(socket);
    socket.once('close', () => open.delete(socket));
  };
  const proxy = createServer((req, res) => {
    let target;
    try {
      target = new URL(req.url ?? '');
    } catch {
      res.writeHead(400).end();
      return;
    }
    const outgoing = request({
      host: target.hostname, port: target.port || 80, path: target.pathname + target.search, method: req.method,
      headers: req.headers, localAddress, agent,
    }, (answer) => {
      res.writeHead(answer.statusCode ?? 502, answer.headers);
      answer.pipe(res);
    });
    outgoing.on('error', () => res.headersSent ? res.destroy() : res.writeHead(502).end());
    req.pipe(outgoing);
  });
  proxy.on('connection', track);
  proxy.on('connect', (req, client, head) => {
    const [host, port] = (req.url ?? '').split(/:(?=\d+$)/);
    const upstream = connect({ host: host.replace(/^\[|\]$/g, ''), port: Number(port), localAddress });
    track(upstream);
    upstream.once('connect', () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      if (head.length) upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    const end = () => {
      upstream.destroy();
      client.destroy();
    };
    upstream.on('error', end);
    client.on('error', end);
    upstream.on('close', end);
    client.on('close', end);
  });
  proxy.listen(0, '127.0.0.1');
  await once(proxy, 'listening');
  const { port } = /** @type {import('node:net').AddressInfo} */ (proxy.address());
  return {
    server: `http://127.0.0.1:${port}`,
    close: () => {
      for (const socket of open) socket.destroy();
      return new Promise((done) => proxy.close(() => done(undefined)));
    },
  };
}
