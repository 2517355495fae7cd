// Start-up steps of the shared quick-add script, run once when it loads.
import dayjs from "dayjs";
import customParseFormat from "dayjs/plugin/customParseFormat";
import { initTranslations } from "../i18n";

dayjs.extend(customParseFormat);
initTranslations();
