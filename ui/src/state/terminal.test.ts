import { beforeEach, expect, it } from "vitest";
import { terminalSessionEvents } from "./terminal";
import { recentTerminalOutput } from "./workspace";

beforeEach(() => {
  recentTerminalOutput.value = "";
});

it("draws a session's output and keeps it for the agent, and draws its end", () => {
  const drawn: string[] = [];
  const events = new Map(terminalSessionEvents("7", (text) => drawn.push(text)));
  expect([...events.keys()]).toEqual(["terminal://out:7", "terminal://exit:7"]);
  events.get("terminal://out:7")!("$ ls\r\n");
  events.get("terminal://exit:7")!(null);
  expect(drawn).toEqual(["$ ls\r\n", "\r\n[process exited]\r\n"]);
  expect(recentTerminalOutput.value).toBe("$ ls\r\n");
});
