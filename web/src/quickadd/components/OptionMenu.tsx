// The open list of a multi-select in the compact prompt: the options below
// their field, drawn as they scroll, each chosen or left by a click, Enter or
// Space; Escape and Tab close it.
import type { KeyboardEvent } from "react";
import MenuItem from "@mui/material/MenuItem";
import MenuList from "@mui/material/MenuList";
import Popover from "@mui/material/Popover";
import { optionTextColor } from "../../notion/chipColors";
import type { NotionOption } from "../../notion/schema";
import { readableOn } from "../../shell/contrast";
import { VirtualList } from "../../shell/VirtualList";

export interface OptionMenuProps {
  id: string;
  anchor: HTMLElement | null;
  open: boolean;
  onClose(): void;
  options: NotionOption[];
  chosen: string[];
  onToggle(name: string): void;
  colorOf(option: NotionOption): string;
  label: string;
  // an option's height, the room above and below the options, and the
  // least room kept between the list and the window's edges
  optionHeight: number;
  padding: number;
  margin: number;
  maxHeight: number;
}

// the open list's background in the page's theme
const menuPaper = () => (document.documentElement.dataset.theme === "dark" ? "#2a2a2e" : "#ffffff");

export function OptionMenu(props: OptionMenuProps) {
  const { options, chosen, optionHeight } = props;
  const first = options.findIndex((o) => chosen.includes(o.name));
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Tab") return;
    e.preventDefault();
    props.onClose();
  };
  return (
    <Popover
      open={props.open && props.anchor !== null}
      anchorEl={props.anchor}
      onClose={props.onClose}
      anchorOrigin={{ vertical: "bottom", horizontal: "left" }}
      transformOrigin={{ vertical: "top", horizontal: "left" }}
      marginThreshold={props.margin}
      slotProps={{ paper: { style: { maxHeight: props.maxHeight, minWidth: props.anchor?.clientWidth, overflow: "hidden" } } }}
    >
      {/* the menu's items need their list; the keys are the virtual list's */}
      <MenuList id={props.id} role="listbox" aria-label={props.label} aria-multiselectable dense disablePadding>
        <VirtualList
          count={options.length}
          lineHeight={optionHeight}
          maxHeight={props.maxHeight}
          padding={props.padding / 2}
          columns={1}
          selected={first >= 0 ? first : 0}
          autoFocus
          entryText={(i) => options[i]!.name}
          style={{ outline: "none" }}
          renderEntry={(i, entry) => {
            const o = options[i]!;
            const selected = chosen.includes(o.name);
            return (
              <MenuItem
                key={o.id || o.name}
                dense
                component="div"
                role="option"
                aria-selected={selected}
                selected={selected}
                {...entry.focus}
                {...entry.position}
                onKeyDown={onKeyDown}
                onClick={() => props.onToggle(o.name)}
                sx={{ minHeight: optionHeight, height: optionHeight }}
              >
                <span style={{ width: 8, height: 8, borderRadius: 2, background: optionTextColor(props.colorOf(o)), marginRight: 8 }} />
                <span style={{ color: readableOn(optionTextColor(props.colorOf(o)), menuPaper(), 4.5) }}>{o.name}</span>
              </MenuItem>
            );
          }}
        />
      </MenuList>
    </Popover>
  );
}
