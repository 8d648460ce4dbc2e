// The interface's list of commands and events against what the core binds and sends.
// commands.json is written from the core's command table and event list (a core test fails
// when it falls behind); here every command the interface may call must be bound by the core
// with the same argument keys, each of a matching kind, nothing the core requires may be left
// out, and the answers and events must have the shapes the core names.
import commandList from "./commands.json";
import { COMMANDS, EVENTS } from "./contract";

interface CoreArg {
  key: string;
  type: string;
  optional: boolean;
}

interface CoreCommand {
  name: string;
  args: CoreArg[];
  runs: string;
  result: string;
}

const core = new Map<string, CoreCommand>((commandList.commands as CoreCommand[]).map((c) => [c.name, c]));

// The interface's kind of each argument type the core's binding reads.
function kindOf(type: string): string | undefined {
  if (type === "text" || type === "flag") return type;
  if (type === "percentage" || type === "index" || type === "coordinate") return "number";
  if (type === "list" || type.startsWith("list of ")) return "list";
  if (["object", "SecurityPopoverAnchor", "PageSecurityInfo", "AddressSuggestionRow"].includes(type)) return "record";
  return undefined;
}

// What is wrong with the interface's arguments of one command, one sentence each.
function mismatches(name: string, args: Record<string, { kind: string; optional: boolean }>): string[] {
  const bound = core.get(name);
  if (!bound) return [`${name}: the core binds no such command`];
  const problems: string[] = [];
  for (const [key, arg] of Object.entries(args)) {
    const coreArg = bound.args.find((a) => a.key === key);
    if (!coreArg) {
      problems.push(`${name}: the core reads no argument "${key}"`);
      continue;
    }
    const kind = kindOf(coreArg.type);
    if (kind === undefined) problems.push(`${name}: no interface kind for the core's type "${coreArg.type}"`);
    else if (kind !== arg.kind) problems.push(`${name}: "${key}" is ${arg.kind} here but ${coreArg.type} in the core`);
    if (arg.optional && !coreArg.optional)
      problems.push(`${name}: "${key}" may be left out here but the core requires it`);
  }
  for (const coreArg of bound.args) {
    if (!coreArg.optional && !(coreArg.key in args)) problems.push(`${name}: the core requires "${coreArg.key}"`);
  }
  return problems;
}

describe("the command contract", () => {
  it("calls only what the core binds, with the core's argument keys", () => {
    const problems = Object.entries(COMMANDS).flatMap(([name, command]) => mismatches(name, command.args));
    expect(problems).toEqual([]);
  });

  it("expects each answer in the shape the core's table names", () => {
    const differing = Object.entries(COMMANDS)
      .filter(([name, command]) => core.get(name)?.result !== command.answer)
      .map(([name, command]) => `${name}: "${command.answer}" here but "${core.get(name)?.result}" in the core`);
    expect(differing).toEqual([]);
  });

  it("listens to exactly the events the core sends, with the core's payloads", () => {
    const sent = Object.fromEntries(commandList.events.map((event) => [event.name, event.payload]));
    const listened = Object.fromEntries(Object.entries(EVENTS).map(([name, event]) => [name, event.payload]));
    expect(listened).toEqual(sent);
  });

  it("finds every kind of mismatch", () => {
    const cases: [string, Record<string, { kind: string; optional: boolean }>, string[]][] = [
      ["no_such_command", {}, ["no_such_command: the core binds no such command"]],
      ["navigate", { tabId: { kind: "text", optional: false } }, ['navigate: the core requires "url"']],
      [
        "navigate",
        {
          tabId: { kind: "text", optional: false },
          url: { kind: "text", optional: false },
          tab: { kind: "text", optional: false },
        },
        ['navigate: the core reads no argument "tab"'],
      ],
      [
        "select_tab",
        { tabId: { kind: "text", optional: true } },
        ['select_tab: "tabId" may be left out here but the core requires it'],
      ],
      [
        "resize_tab_split",
        { firstPanePercent: { kind: "text", optional: false } },
        ['resize_tab_split: "firstPanePercent" is text here but percentage in the core'],
      ],
      ["create_tab", {}, []],
    ];
    for (const [name, args, expected] of cases) expect([name, mismatches(name, args)]).toEqual([name, expected]);
  });

  it("names only listed commands where the interface calls the core", () => {
    // Calls by a literal name anywhere in the interface's own sources, direct or through the
    // reporting wrapper; "plugin:" names are the shell's facilities, not commands.
    const sources = import.meta.glob<string>(["../**/*.{ts,tsx}", "!../**/*.test.{ts,tsx}", "!../test/**"], {
      query: "?raw",
      import: "default",
      eager: true,
    });
    const called = new Set<string>();
    for (const text of Object.values(sources)) {
      const calls = /\b(?:invoke(?:Command|Raw)?\(\s*|command\(\s*store,\s*)["'`]([^"'`]+)["'`]/g;
      for (const match of text.matchAll(calls)) called.add(match[1]);
    }
    expect(called.size).toBeGreaterThan(20);
    const unknown = [...called].filter((name) => !name.startsWith("plugin:") && !(name in COMMANDS && core.has(name)));
    expect(unknown).toEqual([]);
  });
});
