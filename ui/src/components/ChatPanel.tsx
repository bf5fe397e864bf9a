import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { useFrameValue } from "../hooks/useFrameValue";
import { trimWhiteSpace } from "../logic/text";
import { cancelCurrentTask, canSend, sendMessage } from "../state/agent";
import { agentWorking } from "../state/answering";
import { chatDraft, chatLog, droppedErrorCount, isSending } from "../state/chat";
import { chatPanel, toggleChat } from "../state/panels";
import { ChatMessage } from "./ChatMessage";
import { Panel } from "./Panel";
import { usePanelFocus } from "./usePanelFocus";

// The log draws its newest entries only, a page at a time, so a long chat costs what one
// page of it costs; the user can ask for earlier pages.
const PAGE_ENTRIES = 200;

export function ChatPanel() {
  const body = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const log = useFrameValue(chatLog);
  const [shownCount, setShownCount] = useState(PAGE_ENTRIES);
  // A reader scrolled up keeps the entries above them: the page of entries slides on with new
  // ones only while the reader is at the end.
  const atEnd = useRef(true);
  const lastFirstShown = useRef(0);
  const newestPage = Math.max(0, log.length - shownCount);
  const firstShown = atEnd.current ? newestPage : Math.min(lastFirstShown.current, newestPage);
  lastFirstShown.current = firstShown;
  const dropped = droppedErrorCount.value;
  const draft = chatDraft.value;
  usePanelFocus("chat", () => field.current?.focus());
  // The log follows its end only while the reader is there; one who scrolled up keeps their
  // place, and earlier entries drawn above keep what was in view where it was.
  const fromBottomBeforeEarlier = useRef<number | null>(null);
  const noteScroll = () => {
    const element = body.current;
    if (element) atEnd.current = element.scrollHeight - element.scrollTop - element.clientHeight < 8;
  };
  useLayoutEffect(() => {
    const element = body.current;
    if (!element) return;
    if (fromBottomBeforeEarlier.current !== null) {
      element.scrollTop = element.scrollHeight - fromBottomBeforeEarlier.current;
      fromBottomBeforeEarlier.current = null;
    } else if (atEnd.current) element.scrollTop = element.scrollHeight;
  });
  const showEarlier = () => {
    const element = body.current;
    if (element) fromBottomBeforeEarlier.current = element.scrollHeight - element.scrollTop;
    setShownCount(log.length - firstShown + PAGE_ENTRIES);
  };
  // The field fits its text, between 38 and 200 pixels.
  useLayoutEffect(() => {
    const element = field.current;
    if (!element) return;
    element.style.height = "auto";
    element.style.height = `${Math.min(200, Math.max(38, element.scrollHeight + 2))}px`;
  }, [draft]);

  const send = () => {
    atEnd.current = true;
    void sendMessage(chatDraft.value);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Enter" || event.shiftKey) return;
    event.preventDefault();
    send();
  };

  return (
    <Panel
      name="chat"
      title="Chat"
      layout={chatPanel.value}
      defaultWidth={420}
      hideLabel="-"
      hideTooltip="Hide chat (Super+Shift+C)"
      onHide={toggleChat}
    >
      <div class="panel-body chat-log" ref={body} onScroll={noteScroll}>
        {dropped > 0 && (
          <div class="hint chat-left-out">
            {dropped === 1 ? "1 earlier error message was" : `${dropped} earlier error messages were`} left out.
          </div>
        )}
        {firstShown > 0 && (
          <div class="hint chat-earlier">
            {firstShown === 1 ? "1 earlier message is" : `${firstShown} earlier messages are`} not shown.{" "}
            <button type="button" onClick={showEarlier}>
              Show earlier
            </button>
          </div>
        )}
        {/* Ids can repeat within a millisecond: blocks are keyed by position. */}
        {log.slice(firstShown).map((entry, index) => (
          <ChatMessage key={firstShown + index} entry={entry} />
        ))}
        {isSending.value && (
          <div class="chat-message assistant">
            <span class="hint">thinking...</span>
          </div>
        )}
      </div>
      {agentWorking.value && (
        <div class="chat-working" role="status">
          <span>Drel is working…</span>
          <button type="button" onClick={() => void cancelCurrentTask()}>
            Stop
          </button>
        </div>
      )}
      <div class="chat-input">
        <textarea
          ref={field}
          class="chat-draft"
          data-panel-main
          rows={2}
          placeholder="Ask Drel...  (Enter to send, Shift+Enter for newline)"
          value={draft}
          onInput={(event) => {
            // Typing brings the reader back to the newest entries.
            atEnd.current = true;
            chatDraft.value = event.currentTarget.value;
          }}
          onKeyDown={onKeyDown}
        />
        <button class="primary" type="button" disabled={!canSend.value || trimWhiteSpace(draft) === ""} onClick={send}>
          Send
        </button>
      </div>
    </Panel>
  );
}
