// The cards of the default prompt's tutorial.
import type { TFunction } from "i18next";

export interface TutorialCard {
  id: string;
  title: string;
  content: string;
}

export function tutorialCards(t: TFunction): TutorialCard[] {
  return [
    { id: "intro_v2", title: t("quickAdd.tutorial.multiFieldInputTitle"), content: t("quickAdd.tutorial.multiFieldInputContent") },
    { id: "navigate_v2", title: t("quickAdd.tutorial.navigateStepsTitle"), content: t("quickAdd.tutorial.navigateStepsContent") },
    { id: "finish_v2", title: t("quickAdd.tutorial.finishAndAddTitle"), content: t("quickAdd.tutorial.finishAndAddContent") },
  ];
}
