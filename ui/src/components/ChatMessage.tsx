import { Component } from "preact";
import { useState } from "preact/hooks";
import type { ChatEntry } from "../state/chat";

// A longer text shows only its end until the user asks for all of it, so a very long answer
// costs no more to draw on each new piece than a short one.
export const TAIL_CHARS = 20_000;

const count = (n: number) => n.toLocaleString("en-US");

function ChatMessageText({ entry }: { entry: ChatEntry }) {
  const [whole, setWhole] = useState(false);
  const { content } = entry;
  const cut = !whole && content.length > TAIL_CHARS;
  return (
    <div class={`chat-message ${entry.role}`}>
      {cut && (
        <div class="hint chat-cut">
          Showing the last {count(TAIL_CHARS)} of {count(content.length)} characters.{" "}
          <button type="button" onClick={() => setWhole(true)}>
            Show all
          </button>
        </div>
      )}
      {cut ? content.slice(content.length - TAIL_CHARS) : content}
    </div>
  );
}

// Entries are never changed in place (a new piece makes a new entry object), so a message
// whose entry is the same draws nothing again when the log or the draft changes.
export class ChatMessage extends Component<{ entry: ChatEntry }> {
  shouldComponentUpdate(next: { entry: ChatEntry }): boolean {
    return next.entry !== this.props.entry;
  }
  render() {
    return <ChatMessageText entry={this.props.entry} />;
  }
}
