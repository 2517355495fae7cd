// The quick-add form as the arguments of add_to_notion: the property values
// and the notes as blocks.
import { markdownToNotionBlocks, type NotionBlock } from "./blocks";
import { buildNotionProperties, type FormValues, type NotionProperties } from "./properties";
import type { SchemaProperty } from "./schema";

export interface NewPagePayload {
  properties: NotionProperties;
  children: NotionBlock[] | null;
}

// A new page takes at most this many blocks with its creation request.
export const pageChildrenLimit = 100;

// Notes of more blocks than a new page takes; the prompt shows it in the
// page's language.
export class NotesLimitError extends Error {
  constructor(
    readonly lines: number,
    readonly limit: number,
  ) {
    super(`The notes have ${lines} lines, and Notion takes at most ${limit} with a new page. Join or shorten some lines and try again.`);
    this.name = "NotesLimitError";
  }
}

// The arguments of add_to_notion for a finished form; throws, with a text
// for the user, when the notes make more blocks than a new page takes.
export function buildPagePayload(values: FormValues, properties: SchemaProperty[], notes: string | null | undefined): NewPagePayload {
  const children = markdownToNotionBlocks(notes);
  if (children && children.length > pageChildrenLimit) {
    throw new NotesLimitError(children.length, pageChildrenLimit);
  }
  return { properties: buildNotionProperties(values, properties), children };
}

