// Serves built pages the way the desktop shell answers the app protocol:
// every address that names no file ends at /index.html.
import { readdir, readFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { join, relative, sep } from "node:path";

export interface Answer {
  status: number;
  contentType: string;
  body: Buffer;
}

async function readTree(dir: string): Promise<Map<string, Buffer>> {
  const files = new Map<string, Buffer>();
  for (const entry of await readdir(dir, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    const full = join(entry.parentPath, entry.name);
    files.set("/" + relative(dir, full).split(sep).join("/"), await readFile(full));
  }
  return files;
}

// Percent-decoding in which byte sequences that are not UTF-8 become U+FFFD.
function percentDecode(path: string): string {
  const bytes: number[] = [];
  for (let i = 0; i < path.length; i++) {
    const hex = path.slice(i + 1, i + 3);
    if (path[i] === "%" && /^[0-9a-fA-F]{2}$/.test(hex)) {
      bytes.push(parseInt(hex, 16));
      i += 2;
    } else {
      bytes.push(...Buffer.from(path[i]!, "utf8"));
    }
  }
  return Buffer.from(bytes).toString("utf8");
}

function contentTypeOf(path: string): string {
  const ext = /\.([^./]+)$/.exec(path)?.[1]?.toLowerCase();
  switch (ext) {
    case "html":
      return "text/html";
    case "js":
    case "mjs":
      return "text/javascript";
    case "css":
      return "text/css";
    case "svg":
      return "image/svg+xml";
    default:
      return "text/html";
  }
}

export function lookup(files: Map<string, Buffer>, address: string): Answer {
  let path = address.split(/[?#]/, 1)[0]!;
  if (path.endsWith("/")) path = path.slice(0, -1);
  path = percentDecode(path);
  path = path === "" ? "index.html" : path.replace(/^\//, "");
  const candidates = ["/" + path, `/${path}.html`, `/${path}/index.html`, "/index.html"];
  const found = candidates.find((c) => files.has(c));
  if (!found) return { status: 500, contentType: "text/plain", body: Buffer.from("index.html is missing") };
  return { status: 200, contentType: contentTypeOf(path), body: files.get(found)! };
}

export async function startAssetServer(dir: string): Promise<{ origin: string; close: () => Promise<void> }> {
  const files = await readTree(dir);
  const server: Server = createServer((req, res) => {
    const answer = lookup(files, req.url ?? "/");
    res.writeHead(answer.status, {
      "Content-Type": answer.contentType,
      "Access-Control-Allow-Origin": req.headers.origin ?? "*",
    });
    res.end(answer.body);
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise<void>((done) => server.close(() => done())),
  };
}
