// Compile-time check that the builder's output is what Notion's page-creation
// request accepts (API version 2022-06-28). Types only; nothing here runs.
import type { CreatePageParameters } from "@notionhq/client/build/src/api-endpoints";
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
] as const;
