import type { ReactNode } from "react";
import type { TabPosition } from "../bridge/types";
import { useBookmarkActions } from "../bookmarks/bookmarkActions";
import { useShellFields, useShellState } from "../store/context";
import { useTabActions } from "../tabs/tabActions";
import { useSettingsActions } from "./settingsActions";
import { activeInternalPageOf } from "../store/store";
import type { SidebarSide, ThemePreference } from "../prefs/preferences";
import {
  APP_VERSION,
  asSentence,
  filterListExplanation,
  filterProgressText,
  filterSiteDomain,
  filteringExplanation,
  localDateTime,
  progressPercent,
  readFilterView,
  siteExplanation,
} from "./pageTexts";

declare const __ZUVO_BUILD_NUMBER__: string;
declare const __ZUVO_BUILD_TIME__: string;

const BUILD_NUMBER = typeof __ZUVO_BUILD_NUMBER__ === "string" ? __ZUVO_BUILD_NUMBER__ : "dev";
const BUILD_TIME = typeof __ZUVO_BUILD_TIME__ === "string" ? __ZUVO_BUILD_TIME__ : "";

const POSITIONS: ReadonlyArray<[TabPosition, string, string]> = [
  ["left", "←", "Left"],
  ["right", "→", "Right"],
  ["top", "↑", "Top"],
  ["bottom", "↓", "Bottom"],
];
const SIDES: ReadonlyArray<[SidebarSide, string]> = [
  ["left", "Left"],
  ["right", "Right"],
];

function Card({ name, explanation, children }: { name: string; explanation: ReactNode; children?: ReactNode }) {
  return (
    <div className="settings-card">
      <div className="settings-card-text">
        <strong>{name}</strong>
        <p>{explanation}</p>
      </div>
      {children && <div className="settings-card-control">{children}</div>}
    </div>
  );
}

function builtAt(): string {
  const time = Date.parse(BUILD_TIME);
  return Number.isNaN(time) ? BUILD_TIME : localDateTime(time / 1000);
}

/** The Settings page's sections, below the page's heading. */
export function SettingsSections() {
  const actions = useSettingsActions();
  const { manageBookmarks } = useBookmarkActions();
  const { createTab } = useTabActions();
  const state = useShellFields(
    "theme",
    "tabPosition",
    "sidebarSide",
    "sidebarWidth",
    "customPageContextMenu",
    "filterSettings",
    "filterBusy",
    "filterProgress",
    "statusMessage",
  );
  const domain = useShellState((s) =>
    filterSiteDomain(s.tabs, s.activeTabId, activeInternalPageOf(s) === "settings", s.settingsOriginTabId),
  );
  const filter = readFilterView(state.filterSettings);
  const busy = state.filterBusy;
  const percent = progressPercent(state.filterProgress);
  const excepted = domain !== "" && filter !== null && filter.exceptions.includes(domain);

  return (
    <div className="settings-sections">
      <section aria-labelledby="settings-general">
        <h2 id="settings-general">General</h2>
        <Card name="Bookmarks" explanation="Saved locally in this browser profile.">
          <button type="button" onClick={() => void manageBookmarks()}>
            Manage bookmarks
          </button>
        </Card>
        <Card
          name="Webpage context menu"
          explanation="Replace the page’s default right-click menu with browser actions."
        >
          <label className="settings-switch">
            <input
              type="checkbox"
              checked={state.customPageContextMenu}
              onChange={(event) => actions.setCustomPageContextMenu(event.target.checked)}
            />
            {state.customPageContextMenu ? "On" : "Off"}
          </label>
        </Card>
      </section>

      <section aria-labelledby="settings-appearance">
        <h2 id="settings-appearance">Appearance</h2>
        <Card name="Color scheme" explanation="Choose the browser interface appearance.">
          <select
            aria-label="Color scheme"
            value={state.theme}
            onChange={(event) => actions.setTheme(event.target.value as ThemePreference)}
          >
            <option value="system">System</option>
            <option value="light">Light</option>
            <option value="dark">Dark</option>
          </select>
        </Card>
        <Card name="Tab position" explanation="Place tabs in the sidebar or dock them across the top or bottom edge.">
          <div className="settings-choices" role="group" aria-label="Tab position">
            {POSITIONS.map(([value, arrow, text]) => (
              <button
                key={value}
                type="button"
                aria-label={`Tabs on ${value}`}
                title={`Tabs on ${value}`}
                aria-pressed={state.tabPosition === value}
                onClick={() => actions.setTabPosition(value)}
              >
                <span aria-hidden="true">{arrow}</span> {text}
              </button>
            ))}
          </div>
        </Card>
        <Card name="Bookmarks sidebar" explanation="Keep bookmarks on the left or right side of the window.">
          <div className="settings-choices" role="group" aria-label="Bookmarks sidebar position">
            {SIDES.map(([value, text]) => (
              <button
                key={value}
                type="button"
                aria-label={`Bookmarks sidebar on ${value}`}
                aria-pressed={state.sidebarSide === value}
                onClick={() => actions.setSidebarSide(value)}
              >
                {text}
              </button>
            ))}
          </div>
        </Card>
        <Card name="Sidebar width" explanation="Resize the sidebar by dragging its inner edge.">
          <span className="settings-value">{Math.round(state.sidebarWidth)} px</span>
        </Card>
      </section>

      <section aria-labelledby="settings-privacy">
        <h2 id="settings-privacy">Privacy</h2>
        <Card
          name="Private tab"
          explanation="Open a tab with ephemeral website storage. Private tabs are excluded from history and session recovery."
        >
          <button type="button" onClick={() => void createTab(true)}>
            New private tab
          </button>
        </Card>
        <Card
          name="Clear browsing data"
          explanation="Clear website storage for this browser profile and remove browsing history."
        >
          <button type="button" onClick={() => void actions.clearBrowsingData()}>
            Clear data
          </button>
        </Card>
        <Card
          name="Content filtering"
          explanation={`${filteringExplanation(filter)} Changes reload open website tabs.`}
        >
          <button
            type="button"
            disabled={busy || filter === null}
            onClick={() => filter && void actions.setFilteringEnabled(!filter.enabled)}
          >
            {filter?.enabled ? "Turn off" : "Turn on"}
          </button>
        </Card>
        <Card
          name="Filter list"
          explanation={
            <>
              {`${asSentence(filterListExplanation(filter))} The compiler skips unsupported EasyList syntax.`}
              {busy && (
                <span className="settings-progress" role="status" aria-live="polite">
                  <span>{filterProgressText(state.filterProgress)}</span>
                  {state.filterProgress?.phase === "downloading" &&
                    (percent === null ? (
                      <progress aria-label="EasyList download progress" />
                    ) : (
                      <progress aria-label="EasyList download progress" max={100} value={percent} />
                    ))}
                </span>
              )}
            </>
          }
        >
          <button type="button" disabled={busy} onClick={() => void actions.updateFilterList()}>
            {busy ? "Updating…" : "Update EasyList"}
          </button>
        </Card>
        <Card name="Current site" explanation={siteExplanation(domain)}>
          <button
            type="button"
            disabled={busy || domain === ""}
            onClick={() => void actions.setSiteException(domain, !excepted)}
          >
            {excepted ? "Enable for site" : "Disable for site"}
          </button>
        </Card>
      </section>

      {state.statusMessage && <p className="page-message">{state.statusMessage}</p>}

      <section aria-labelledby="settings-about">
        <h2 id="settings-about">About</h2>
        <div className="settings-card settings-about">
          <div className="settings-card-text">
            <strong>Zuvo</strong>
            <p>{`Version ${APP_VERSION} · Build ${BUILD_NUMBER} · Built ${builtAt()}`}</p>
          </div>
          <span className="settings-value">{APP_VERSION}</span>
        </div>
      </section>
    </div>
  );
}
