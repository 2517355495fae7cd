// ESLint over the pages and their tests: the recommended rules of TypeScript
// and of React's hooks.
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["node_modules/", "dist/"] },
  {
    files: ["src/**/*.{ts,tsx}", "test/**/*.ts"],
    extends: [tseslint.configs.recommended, reactHooks.configs.flat.recommended],
  },
);
