import { describe, expect, it } from "vitest";
import { allAnswered } from "./allAnswered";

function held<T>() {
  let release!: (value: T) => void;
  let fail!: (reason: unknown) => void;
  const promise = new Promise<T>((resolve, reject) => ((release = resolve), (fail = reject)));
  return { promise, release, fail };
}

// Lets every pending callback run.
const settle = () => new Promise((done) => setTimeout(done, 0));

describe("allAnswered", () => {
  it("answers every value in list order", async () => {
    await expect(allAnswered([Promise.resolve("root"), Promise.resolve(true), Promise.resolve([1])])).resolves.toEqual(["root", true, [1]]);
  });

  it("waits for the slowest answer before it rejects, with the first rejection in list order", async () => {
    const slow = held<string>();
    const late = held<string>();
    let outcome: unknown = "pending";
    allAnswered([slow.promise, late.promise, Promise.reject("health check failed")]).then(
      (values) => (outcome = values),
      (reason) => (outcome = `rejected: ${reason}`),
    );
    late.fail("runtime search failed");
    await settle();
    expect(outcome).toBe("pending");
    slow.release("done");
    await settle();
    expect(outcome).toBe("rejected: runtime search failed");
  });
});
