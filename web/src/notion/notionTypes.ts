// Compile-time check that the builder's output is what Notion's page-creation
// request accepts, in API version 2022-06-28 and, for a data source of a
// database with several, in 2025-09-03. Types only; nothing here runs.
import type { CreatePageParameters } from "@notionhq/client/build/src/api-endpoints";
import type { CreatePageParameters as SourcePageParameters } from "@notionhq/client-v5";
import type { NotionBlock } from "./blocks";
import type { RichTextElement } from "./inline";
import type { NewPagePayload } from "./payload";
import type { NotionProperties, PropertyValue } from "./properties";
import { markdownLineToBlock, markdownToNotionBlocks } from "./blocks";
import { parseInlineMarkdown } from "./inline";
import { buildNotionProperties } from "./properties";

type RequestProperties = CreatePageParameters["properties"];
type RequestChildren = NonNullable<CreatePageParameters["children"]>;
type RequestRichText = Extract<RequestChildren[number], { type?: "paragraph" }>["paragraph"]["rich_text"][number];
type SourceProperties = NonNullable<SourcePageParameters["properties"]>;
type SourceChildren = NonNullable<SourcePageParameters["children"]>;

type Assignable<From, To> = [From] extends [To] ? true : false;
const check = <T extends true>(value: T) => value;

export const notionRequestTypesMatch = [
  check<Assignable<NotionProperties, RequestProperties>>(true),
  check<Assignable<PropertyValue, RequestProperties[string]>>(true),
  check<Assignable<NotionBlock, RequestChildren[number]>>(true),
  check<Assignable<NotionBlock[], RequestChildren>>(true),
  check<Assignable<RichTextElement, RequestRichText>>(true),
  check<Assignable<NewPagePayload["children"], RequestChildren | null>>(true),
  check<Assignable<ReturnType<typeof buildNotionProperties>, RequestProperties>>(true),
  check<Assignable<NonNullable<ReturnType<typeof markdownToNotionBlocks>>, RequestChildren>>(true),
  check<Assignable<ReturnType<typeof markdownLineToBlock>, RequestChildren[number]>>(true),
  check<Assignable<ReturnType<typeof parseInlineMarkdown>[number], RequestRichText>>(true),
  check<Assignable<NotionProperties, SourceProperties>>(true),
  check<Assignable<NotionBlock[], SourceChildren>>(true),
  check<Assignable<NewPagePayload["children"], SourceChildren | null>>(true),
] as const;
