// SHA-256 of a text's UTF-8 bytes, as lower-case hex. Plain script: the pages
// may run where Web Crypto's digest is not offered (no secure context).
import { sha256 } from "@noble/hashes/sha2.js";
import { bytesToHex, utf8ToBytes } from "@noble/hashes/utils.js";

export const sha256Hex = (text: string): string => bytesToHex(sha256(utf8ToBytes(text)));
