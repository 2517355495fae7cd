// Parts of the prompt that its first step does without: the date panel, the
// people and page picker, and the tutorial with its confetti. Each is loaded
// when the step before the one that needs it opens (or the tutorial is about
// to open), so that it is there when shown.
import type { SchemaProperty } from "../notion/schema";
import { part, partComponent } from "../shell/parts";
import type * as DatePanelPart from "./components/DatePanel";
import type * as PickerPart from "./components/PeopleRelationPicker";
import type * as TutorialPart from "./components/TutorialOverlay";

const datePart = part<typeof DatePanelPart>("DatePanel");
const pickerPart = part<typeof PickerPart>("PeopleRelationPicker");
const tutorialPart = part<typeof TutorialPart>("TutorialOverlay");

export const DatePanel = partComponent(datePart, (m) => m.DatePanel);
export const PropertyPicker = partComponent(pickerPart, (m) => m.PropertyPicker);
export const TutorialOverlay = partComponent(tutorialPart, (m) => m.TutorialOverlay, "open");
export const Confetti = partComponent(tutorialPart, (m) => m.Confetti);

export const preloadTutorial = () => void tutorialPart.preload();

// Loads what these steps draw.
export function preloadFor(properties: (SchemaProperty | undefined)[]) {
  for (const p of properties) {
    if (p?.type === "date") void datePart.preload();
    if (p?.type === "people" || p?.type === "relation") void pickerPart.preload();
  }
}
