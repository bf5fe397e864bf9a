import { describe, expect, it } from "vitest";
import { readableError, signInFailureText } from "./readableErrors";

describe("failure texts a user can act on", () => {
  it.each([
    ["hermes exited (code=Some(3))", "The agent stopped: the program exited with code 3. Start Drel again, or check its runtime in Settings."],
    ["hermes exited (code=None)", "The agent stopped: the program was ended by a signal. Start Drel again."],
    ["stream did not contain valid UTF-8", "This file is not text, so it cannot be shown here."],
    [
      "Error: error sending request for url (https://api.example/v1/x)",
      "Nothing answered at https://api.example/v1/x. Check the address and your network connection, then try again.",
    ],
    ["workspace root does not exist: /x", "workspace root does not exist: /x"],
  ])("%j", (raw, shown) => {
    expect(readableError(raw)).toBe(shown);
  });

  it.each([
    ["Error: meshlo login request failed", "Sign-in failed: Harlix did not answer. Check your network connection and try again."],
    ["Harlix login failed: 401 Unauthorized", "Sign-in failed: wrong email or password (401 Unauthorized)."],
    ['Harlix login failed: {"message":"bad password"}', 'Sign-in failed: wrong email or password ({"message":"bad password"}).'],
    ["Harlix login failed: 502 Bad Gateway", "Sign-in failed: Harlix answered 502 Bad Gateway. Try again later."],
    ["parse meshlo login response", "Sign-in failed: Harlix's answer could not be read. Try again later."],
    ["Email and password are required.", "Sign-in failed: Email and password are required."],
  ])("a sign-in failing with %j", (raw, shown) => {
    expect(signInFailureText(raw)).toBe(shown);
  });
});
