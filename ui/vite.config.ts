import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

declare const process: { env: Record<string, string | undefined> };

// The interface is served from the browser's own scheme, so every asset
// address stays relative; the single module script is admitted by the
// content policy through its hash, so nothing may be inlined into the page.
export default defineConfig({
  base: "./",
  plugins: [react()],
  // The About card names the build; a release build passes its number in.
  define: {
    __ZUVO_BUILD_NUMBER__: JSON.stringify(process.env.ZUVO_BUILD_NUMBER ?? "dev"),
    __ZUVO_BUILD_TIME__: JSON.stringify(
      process.env.ZUVO_BUILD_TIME ?? new Date().toISOString().replace(/\.\d+Z$/, "Z"),
    ),
  },
  build: {
    target: "es2022",
    assetsInlineLimit: 0,
    modulePreload: false,
    cssCodeSplit: false,
    rollupOptions: {
      input: "index.html",
    },
  },
  test: {
    globals: true,
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    css: false,
    testTimeout: 20000,
  },
});
