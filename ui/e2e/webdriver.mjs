// A small W3C WebDriver client over Node's global fetch.
export class WebDriver {
  constructor(base) {
    this.base = base;
    this.session = null;
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: body ? { "Content-Type": "application/json" } : undefined,
      body: body ? JSON.stringify(body) : undefined,
    });
    const data = await response.json().catch(() => ({}));
    if (!response.ok) {
      const v = data.value ?? {};
      throw new Error(`${method} ${path}: ${v.error ?? response.status} ${v.message ?? ""}`);
    }
    return data.value;
  }

  async start(binary, args) {
    const value = await this.request("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } },
    });
    this.session = value.sessionId;
    await this.request("POST", `/session/${this.session}/timeouts`, { script: 20000 });
  }

  async stop() {
    if (!this.session) return;
    const id = this.session;
    this.session = null;
    await this.request("DELETE", `/session/${id}`).catch(() => {});
  }

  s(path) {
    return `/session/${this.session}${path}`;
  }

  title() {
    return this.request("GET", this.s("/title"));
  }

  windowRect() {
    return this.request("GET", this.s("/window/rect"));
  }

  // The elements matching a CSS selector, as WebDriver element ids. The driver
  // makes a handle for each match after its query has run, and fails with a
  // stale element when the page removed a match in between; the query is only
  // a read, so it is asked again.
  async findAll(css) {
    for (let attempt = 1; ; attempt++) {
      try {
        const found = await this.request("POST", this.s("/elements"), { using: "css selector", value: css });
        return found.map((e) => Object.values(e)[0]);
      } catch (e) {
        if (attempt >= 5 || !String(e.message).includes("stale element reference")) throw e;
      }
    }
  }

  async find(css) {
    const [id] = await this.findAll(css);
    if (!id) throw new Error(`no element matches ${css}`);
    return id;
  }

  click(elementId) {
    return this.request("POST", this.s(`/element/${elementId}/click`), {});
  }

  text(elementId) {
    return this.request("GET", this.s(`/element/${elementId}/text`));
  }

  // Presses and releases one key (a WebDriver key code such as "\uE00C" for Escape).
  pressKey(key) {
    return this.request("POST", this.s("/actions"), {
      actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: key }, { type: "keyUp", value: key }] }],
    });
  }

  // Runs `body` (a function body) in the page with `args`.
  exec(body, ...args) {
    return this.request("POST", this.s("/execute/sync"), { script: body, args });
  }

  // Runs an async function body in the page; its resolved value comes back.
  execAsync(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
        .then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e && e.message !== undefined ? e.message : e) }));`;
    return this.request("POST", this.s("/execute/async"), { script, args }).then((r) => {
      if (!r.ok) throw new Error(r.e);
      return r.v;
    });
  }

  // Calls a command through the injected bridge: {ok, value}, {ok: false, error} or {timedOut}.
  invoke(command, args = {}, timeoutMs = 8000) {
    return this.execAsync(
      `const [command, commandArgs, timeoutMs] = args;
       const timeout = new Promise((r) => setTimeout(() => r({ timedOut: true }), timeoutMs));
       const call = window.__CORVELLE_IPC__.invoke(command, commandArgs).then(
         (value) => ({ ok: true, value }),
         (error) => ({ ok: false, error: typeof error === "string" ? error : String(error) }));
       return Promise.race([call, timeout]);`,
      command,
      args,
      timeoutMs,
    );
  }
}
