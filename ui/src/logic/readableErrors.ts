// Failure texts of the native side that no user can act on, said as what happened and what to do.

// The sign-in's failure with its cause: no answer, refused credentials, or an answer not understood.
export function signInFailureText(raw: string): string {
  const text = raw.replace(/^Error: /, "");
  if (text === "meshlo login request failed") return "Sign-in failed: Harlix did not answer. Check your network connection and try again.";
  if (text === "parse meshlo login response") return "Sign-in failed: Harlix's answer could not be read. Try again later.";
  const refused = /^Harlix login failed: (.*)$/s.exec(text);
  if (refused) {
    if (/^40[13]\b/.test(refused[1]) || /password|credential|unauthori[sz]ed/i.test(refused[1]))
      return `Sign-in failed: wrong email or password (${refused[1].trim()}).`;
    return `Sign-in failed: Harlix answered ${refused[1].trim()}. Try again later.`;
  }
  return `Sign-in failed: ${text}`;
}

// What the page shows for a failure text of the agent, the file panel or the network.
export function readableError(raw: string): string {
  const text = raw.replace(/^Error: /, "");
  const exited = /exited \(code=Some\((-?\d+)\)\)/.exec(text);
  if (exited) return `The agent stopped: the program exited with code ${exited[1]}. Start Drel again, or check its runtime in Settings.`;
  if (/exited \(code=None\)/.test(text)) return "The agent stopped: the program was ended by a signal. Start Drel again.";
  if (text.includes("stream did not contain valid UTF-8")) return "This file is not text, so it cannot be shown here.";
  const request = /^error sending request for url \((.*)\)$/.exec(text);
  if (request) return `Nothing answered at ${request[1]}. Check the address and your network connection, then try again.`;
  return text;
}
