// Chips of workspace users or related pages to pick from.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import CircularProgress from "@mui/material/CircularProgress";
import { colorForName, optionBackgroundColor, optionTextColor } from "../../notion/chipColors";
import type { FormValue, PickerItem } from "../../notion/properties";
import type { SchemaProperty } from "../../notion/schema";
import { invokeCommand } from "../../shell/invokeCommand";
import { VirtualList, type EntryProps } from "../../shell/VirtualList";
import { chipTextWidth } from "../OptionChip";
import { filterItems, initials, pagesToItems, toggleItem, usersToItems } from "./pickerItems";

export interface PeopleRelationPickerProps {
  mode: "people" | "relation";
  value: PickerItem[];
  onChange(list: PickerItem[]): void;
  relationDatabaseId?: string;
  relationDataSourceId?: string;
  // the relation's property, by which the core finds its data source when the schema names none
  relationProperty?: string;
  onKeyDown?(e: KeyboardEvent<HTMLInputElement>): void;
}

async function fetchItems(
  mode: "people" | "relation",
  relationDatabaseId: string | undefined,
  relationDataSourceId: string | undefined,
  relationProperty: string | undefined,
): Promise<PickerItem[] | null> {
  const settings = await invokeCommand("load_settings");
  const apiKey = settings?.notion_api_key;
  if (!apiKey) return [];
  if (mode === "people") {
    const answer = await invokeCommand("fetch_workspace_users", { apiKey });
    return Array.isArray(answer?.results) ? usersToItems(answer.results as never) : null;
  }
  if (!relationDatabaseId) return [];
  // a related data source is asked for itself; a related database as before
  const answer = await invokeCommand("query_database_pages", {
    apiKey,
    databaseId: relationDatabaseId,
    ...(relationDataSourceId ? { dataSourceId: relationDataSourceId } : {}),
    ...(relationProperty ? { relationProperty } : {}),
  });
  return Array.isArray(answer?.results) ? pagesToItems(answer.results as never) : null;
}

// A Chip's width, for laying chips out in lines before they are drawn.
function pickerChipWidth(item: PickerItem, chosen: boolean): number {
  return Math.ceil(chipTextWidth(item.name) + 3 + 22 + 6 + 10 + (chosen ? 4 + 6 + chipTextWidth("✓") : 3) + 2);
}

function Chip({ item, chosen, onToggle, focus }: { item: PickerItem; chosen: boolean; onToggle(): void; focus?: EntryProps["focus"] }) {
  const [hover, setHover] = useState(false);
  // a picture that cannot be loaded gives way to the initials
  const [broken, setBroken] = useState(false);
  const c = colorForName(item.name);
  const bg = optionBackgroundColor(c);
  const fg = optionTextColor(c);
  const lit = chosen || hover;
  return (
    <button
      type="button"
      onClick={onToggle}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      aria-pressed={chosen}
      {...focus}
      style={{
        flexShrink: 0,
        whiteSpace: "nowrap",
        display: "inline-flex",
        alignItems: "center",
        gap: 6,
        padding: "3px 10px 3px 3px",
        borderRadius: 16,
        cursor: "pointer",
        fontSize: 13,
        fontFamily: "inherit",
        background: chosen ? bg : hover ? `${bg}80` : "var(--bg-secondary)",
        color: lit ? fg : "var(--text-secondary)",
        border: chosen ? `2px solid ${fg}50` : `1.5px solid ${hover ? fg : "var(--border-color)"}`,
      }}
    >
      {item.avatar && !broken ? (
        <img
          src={item.avatar}
          alt=""
          onError={() => setBroken(true)}
          style={{ width: 22, height: 22, borderRadius: "50%", objectFit: "cover" }}
        />
      ) : (
        <span
          data-testid="initials"
          style={{
            width: 22,
            height: 22,
            borderRadius: "50%",
            background: fg,
            color: "#fff",
            fontSize: 10,
            fontWeight: 600,
            display: "inline-flex",
            alignItems: "center",
            justifyContent: "center",
          }}
        >
          {initials(item.name)}
        </span>
      )}
      <span>{item.name}</span>
      {chosen ? <span>✓</span> : null}
    </button>
  );
}

export function PeopleRelationPicker({
  mode,
  value,
  onChange,
  relationDatabaseId,
  relationDataSourceId,
  relationProperty,
  onKeyDown,
}: PeopleRelationPickerProps) {
  const [items, setItems] = useState<PickerItem[]>([]);
  // the list shown is the one of this source once it has come
  const source = `${mode}:${relationDatabaseId ?? ""}:${relationDataSourceId ?? ""}`;
  const [loadedFor, setLoadedFor] = useState<string | null>(null);
  const loading = loadedFor !== source;
  const [search, setSearch] = useState("");
  const searchRef = useRef<HTMLInputElement>(null);
  const { t } = useTranslation();
  const people = mode === "people";

  useEffect(() => {
    let live = true;
    fetchItems(mode, relationDatabaseId, relationDataSourceId, relationProperty)
      .then((list) => {
        if (live && list) setItems(list);
      })
      .catch((error: unknown) => {
        console.error(`Failed to fetch ${mode} options:`, error);
        if (live) setItems([]);
      })
      .finally(() => {
        if (live) setLoadedFor(source);
      });
    return () => {
      live = false;
    };
  }, [mode, relationDatabaseId, relationDataSourceId, relationProperty, source]);

  useEffect(() => {
    if (!loading) searchRef.current?.focus();
  }, [loading]);

  const shown = useMemo(() => filterItems(items, search), [items, search]);
  const chosenIds = useMemo(() => new Set(value.map((v) => v.id)), [value]);
  const width = useCallback((i: number) => pickerChipWidth(shown[i]!, chosenIds.has(shown[i]!.id)), [shown, chosenIds]);

  if (loading) {
    return (
      <div style={{ display: "flex", alignItems: "center", gap: 8, color: "var(--text-tertiary)", fontSize: 13 }}>
        <CircularProgress size={16} />
        <span>{t(people ? "quickAdd.loadingUsers" : "quickAdd.loadingPages")}</span>
      </div>
    );
  }
  return (
    <div data-testid={`picker-${mode}`}>
      <input
        ref={searchRef}
        value={search}
        placeholder={t(people ? "quickAdd.searchPeople" : "quickAdd.searchPages")}
        aria-label={t(people ? "quickAdd.searchPeople" : "quickAdd.searchPages")}
        className="focus-underline"
        onChange={(e) => setSearch(e.target.value)}
        onKeyDown={onKeyDown}
        style={{
          width: "100%",
          border: "none",
          borderBottom: "1px solid var(--input-underline)",
          outline: "none",
          background: "transparent",
          color: "var(--text-primary)",
          fontSize: 14,
          fontFamily: "inherit",
          padding: "4px 0",
          marginBottom: 8,
        }}
      />
      {shown.length === 0 ? (
        <span style={{ color: "var(--text-tertiary)", fontSize: 13 }}>{t(people ? "quickAdd.noPeopleFound" : "quickAdd.noPagesFound")}</span>
      ) : (
        <VirtualList
          role="group"
          aria-label={t(people ? "quickAdd.searchPeople" : "quickAdd.searchPages")}
          count={shown.length}
          entryWidth={width}
          gap={6}
          lineHeight={38}
          maxHeight={160}
          entryText={(i) => shown[i]!.name}
          renderEntry={(i, entry) => {
            const item = shown[i]!;
            return (
              <Chip
                key={item.id}
                item={item}
                chosen={chosenIds.has(item.id)}
                onToggle={() => onChange(toggleItem(value, item))}
                focus={entry.focus}
              />
            );
          }}
        />
      )}
    </div>
  );
}

// The picker of a people or relation step; a new property gets a fresh one.
export function PropertyPicker({ property, value, onChange }: { property: SchemaProperty; value: FormValue; onChange(list: PickerItem[]): void }) {
  if (property.type !== "people" && property.type !== "relation") return null;
  return (
    <PeopleRelationPicker
      key={`${property.type}-${property.id}`}
      mode={property.type}
      value={Array.isArray(value) ? (value as PickerItem[]) : []}
      onChange={onChange}
      relationDatabaseId={property.relationDatabaseId}
      relationDataSourceId={property.relationDataSourceId}
      relationProperty={property.type === "relation" ? property.id : undefined}
    />
  );
}
