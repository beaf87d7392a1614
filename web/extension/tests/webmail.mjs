// A web mail reader for the tests: Debian's Dovecot serving a Maildir over
// IMAP, and Debian's Roundcube on it, served by PHP's built-in server, both
// on 127.0.0.1 only, with their own configuration, user and database in a
// folder of their own, and stopped after.
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync,
         writeFileSync } from "node:fs";
import { createServer, Socket } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const dovecot = process.env.DRIMBLESIG_DOVECOT || "/usr/sbin/dovecot";
export const php = process.env.DRIMBLESIG_PHP || "/usr/bin/php";
export const roundcube = "/var/lib/roundcube";
const roundcubeConfig = "/etc/roundcube";

// Why the web mail reader cannot run here, or null.
export function missing() {
  const lacking = [];
  if (!existsSync(dovecot)) lacking.push("Dovecot (dovecot-imapd)");
  if (!existsSync(php)) lacking.push("PHP (php-cli)");
  if (!existsSync(join(roundcube, "public_html/index.php")) || !existsSync(join(roundcubeConfig, "defaults.inc.php"))) {
    lacking.push("Roundcube (roundcube, roundcube-sqlite3)");
  }
  if (existsSync(php) && !spawnSync(php, ["-m"], { encoding: "utf8" }).stdout.includes("pdo_sqlite")) {
    lacking.push("PHP's SQLite (roundcube-sqlite3)");
  }
  return lacking.length ? lacking.join(", ") : null;
}

// A port that was free on 127.0.0.1 a moment ago.
async function freePort() {
  const server = createServer();
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address();
  await new Promise((done) => server.close(done));
  return port;
}

async function waitForPort(port, child, log) {
  const end = Date.now() + 30000;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`exited (${child.exitCode}): ${log()}`);
    const open = await new Promise((resolve) => {
      const socket = new Socket();
      socket.once("connect", () => { socket.destroy(); resolve(true); });
      socket.once("error", () => resolve(false));
      socket.connect(port, "127.0.0.1");
    });
    if (open) return;
    if (Date.now() > end) throw new Error(`nothing listens on 127.0.0.1:${port}: ${log()}`);
    await new Promise((done) => setTimeout(done, 50));
  }
}

function dovecotConfig(dir, port, uid, gid) {
  return `
base_dir = ${dir}/run
state_dir = ${dir}/state
listen = 127.0.0.1
protocols = imap
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain login
log_path = ${dir}/dovecot.log
mail_location = maildir:${dir}/home/%u/Maildir
first_valid_uid = ${uid}
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u ${dir}/users
}
userdb {
  driver = static
  args = uid=${uid} gid=${gid} home=${dir}/home/%u
}
service imap-login {
  inet_listener imap {
    address = 127.0.0.1
    port = ${port}
  }
  inet_listener imaps {
    port = 0
  }
}
service anvil {
  chroot =
}
service imap-login {
  chroot =
}
`;
}

function roundcubeSettings(dir, imapPort) {
  const php = (value) => "'" + value.replace(/\\/g, "\\\\").replace(/'/g, "\\'") + "'";
  return `<?php
$config = [];
$config['db_dsnw'] = ${php(`sqlite:///${dir}/roundcube.db?mode=0600`)};
$config['imap_host'] = ${php(`127.0.0.1:${imapPort}`)};
$config['imap_auth_type'] = 'PLAIN';
$config['smtp_host'] = '';
$config['des_key'] = 'drimblesig-tests-des-key';
$config['plugins'] = [];
$config['skin'] = 'elastic';
$config['log_driver'] = 'file';
$config['log_dir'] = ${php(`${dir}/logs/`)};
$config['temp_dir'] = ${php(`${dir}/temp/`)};
$config['enable_installer'] = false;
$config['prefer_html'] = true;
$config['htmleditor'] = 1;
$config['show_images'] = 0;
$config['enable_spellcheck'] = false;
$config['check_all_folders'] = false;
$config['support_url'] = '';
$config['login_rate_limit'] = 0;
$config['request_check_whitelist'] = [];
`;
}

// Starts both on a copy of the Maildir for a user of the test. Gives the
// reader's address, the user and password, the servers' logs, and stop().
export async function startWebmail(maildir) {
  const dir = mkdtempSync(join(tmpdir(), "drimblesig-webmail-"));
  const children = [];
  // Should the test end without stopping them, they end with it.
  const leftOver = () => {
    for (const child of children) {
      if (child.exitCode === null && child.signalCode === null && child.pid > 0) {
        try {
          if (child.group) process.kill(-child.pid, "SIGKILL");
          else child.kill("SIGKILL");
        } catch {}
      }
    }
  };
  process.once("exit", leftOver);
  const stop = async () => {
    process.off("exit", leftOver);
    for (const child of children.reverse()) {
      if (child.exitCode === null && child.signalCode === null && child.pid > 0) {
        const ended = new Promise((done) => child.once("exit", done));
        // PHP's server has workers of its own: its group, which it leads,
        // goes with it.
        const signal = (name) => child.group ? process.kill(-child.pid, name) : child.kill(name);
        signal("SIGTERM");
        const killer = setTimeout(() => signal("SIGKILL"), 10000);
        await ended;
        clearTimeout(killer);
      }
    }
    rmSync(dir, { recursive: true, force: true, maxRetries: 5 });
  };
  try {
    const user = "reader";
    const password = "drimblesig-test";
    // The mail belongs to an unprivileged user, as Dovecot wants.
    const uid = 65534;
    const gid = 65534;
    // Dovecot's own users read the users' file and reach the mail.
    chmodSync(dir, 0o755);
    for (const sub of ["run", "state", "logs", "temp", "config", "home"]) mkdirSync(join(dir, sub));
    cpSync(maildir, join(dir, "home", user, "Maildir"), { recursive: true });
    spawnSync("chown", ["-R", `${uid}:${gid}`, join(dir, "home")]);
    writeFileSync(join(dir, "users"), `${user}:{PLAIN}${password}\n`);

    const imapPort = await freePort();
    writeFileSync(join(dir, "dovecot.conf"), dovecotConfig(dir, imapPort, uid, gid));
    const imap = spawn(dovecot, ["-F", "-c", join(dir, "dovecot.conf")], { stdio: ["ignore", "pipe", "pipe"] });
    children.push(imap);
    let imapLog = "";
    imap.stdout.on("data", (d) => (imapLog += d));
    imap.stderr.on("data", (d) => (imapLog += d));
    await waitForPort(imapPort, imap, () => imapLog + (existsSync(join(dir, "dovecot.log")) ?
      readFileSync(join(dir, "dovecot.log"), "utf8").slice(-2000) : ""));

    const config = join(dir, "config");
    for (const file of ["defaults.inc.php", "mimetypes.php"]) {
      if (existsSync(join(roundcubeConfig, file))) copyFileSync(join(roundcubeConfig, file), join(config, file));
    }
    writeFileSync(join(config, "config.inc.php"), roundcubeSettings(dir, imapPort));
    const schema = join(roundcube, "SQL/sqlite.initial.sql");
    const made = spawnSync(php, ["-r", `$db = new PDO('sqlite:' . $argv[1]); $db->exec(file_get_contents($argv[2]));
      if ($db->errorCode() !== '00000') { fwrite(STDERR, implode(' ', $db->errorInfo())); exit(1); }`,
      join(dir, "roundcube.db"), schema], { encoding: "utf8" });
    if (made.status !== 0) throw new Error("Roundcube's database: " + made.stderr);

    const httpPort = await freePort();
    const web = spawn(php, ["-S", `127.0.0.1:${httpPort}`, "-t", join(roundcube, "public_html")], {
      stdio: ["ignore", "pipe", "pipe"],
      env: { ...process.env, ROUNDCUBE_CONFIG_DIR: config, PHP_CLI_SERVER_WORKERS: "4" },
      detached: true,
    });
    web.group = true;
    children.push(web);
    let webLog = "";
    web.stdout.on("data", (d) => (webLog = (webLog + d).slice(-4000)));
    web.stderr.on("data", (d) => (webLog = (webLog + d).slice(-4000)));
    await waitForPort(httpPort, web, () => webLog);
    const imapLogs = () => imapLog + (existsSync(join(dir, "dovecot.log")) ?
      readFileSync(join(dir, "dovecot.log"), "utf8").slice(-2000) : "");
    return { url: `http://127.0.0.1:${httpPort}/`, user, password, imapPort, httpPort, dir,
             log: () => webLog, imapLog: imapLogs, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

// In the page, the IMAP uid of the mail of a row of the reader's list
// (an expression): the row's id is "rcmrow" and the uid in URL-safe base64.
export const rowUid = (row) => `atob(${row}.id.slice(6).replace(/-/g, "+").replace(/_/g, "/"))`;

// Logs in on the reader's form as the test's user, in a page of either
// browser's driver (its goto, until and evaluate), and waits for the
// mailbox the reader then loads. The page goes while it is asked: an
// answer that does not come is asked again of the next.
export async function logIn(page, webmail) {
  await page.goto(webmail.url);
  await page.until(`!!document.querySelector("#rcmloginuser") && !!window.rcmail?.loaded`);
  await page.evaluate(`document.querySelector("#rcmloginuser").value = ${JSON.stringify(webmail.user)};
    document.querySelector("#rcmloginpwd").value = ${JSON.stringify(webmail.password)};
    document.querySelector("#rcmloginsubmit").click(); true`);
  const loggedIn = `!!window.rcmail?.loaded && rcmail.env.task === "mail"`;
  const end = Date.now() + 180000;
  while (!(await page.evaluate(loggedIn).catch(() => false))) {
    if (Date.now() > end) {
      throw new Error(`not logged in to the web mail reader\nthe web server: ${webmail.log().slice(-1500)}` +
                      `\nthe IMAP server: ${webmail.imapLog()}`);
    }
    await new Promise((done) => setTimeout(done, 50));
  }
}

// Waits for the reader's list to show count mails, asking it to list the
// mailbox again now and then: seen once to come up empty on a loaded
// machine, whose next look found them.
export async function untilListed(page, count, webmail) {
  const listed = `!!window.rcmail && rcmail.env.task === "mail" &&
    document.querySelectorAll("#messagelist tbody tr").length === ${count}`;
  for (let tries = 1; ; tries++) {
    try {
      return await page.until(listed, 20);
    } catch (error) {
      if (tries === 9) {
        const at = await page.evaluate("location.href + ': ' + document.body.innerText.slice(0, 500)")
          .catch(() => "");
        throw new Error(`${error.message}\nthe page: ${at}\nthe web server: ` +
                        `${webmail.log().slice(-1500)}\nthe IMAP server: ${webmail.imapLog()}`);
      }
      await page.evaluate(`window.rcmail?.command("list", "INBOX"); true`).catch(() => {});
    }
  }
}
