// Interoperability of the payload cipher with crypto-js 4, an independent implementation of the
// same container (CryptoJS.RC4.encrypt(text, password).toString()), in both directions.
//
//   node crypto_js_interop.js [wine] <path of pellmar-tool>
//
// The crypto-js module is found in the node_modules directory named by PELLMAR_NODE_MODULES
// (CTest sets it; tools/install-deps.sh installs the module into build/npm). With "wine" first,
// the Windows build of the tool runs under Wine (LANG=zh_CN.UTF-8, code page 936).

'use strict';
const { spawnSync } = require('child_process');
const path = require('path');

const args = process.argv.slice(2);
const underWine = args[0] === 'wine';
const tool = underWine ? args[1] : args[0];
if (!tool) {
    console.error('usage: node crypto_js_interop.js [wine] <pellmar-tool>');
    process.exit(2);
}
const modules = process.env.PELLMAR_NODE_MODULES || path.join(__dirname, '..', '..', 'build', 'npm', 'node_modules');
let CryptoJS;
try {
    CryptoJS = require(path.join(modules, 'crypto-js'));
} catch (error) {
    console.error(`crypto-js not found in ${modules}: run tools/install-deps.sh ` +
                  '(npm install --prefix build/npm crypto-js@4) or set PELLMAR_NODE_MODULES');
    process.exit(1);
}

// Texts as the programs hold them (GBK bytes) and as JavaScript holds them.
const gbk = (hex) => Buffer.from(hex.replace(/ /g, ''), 'hex');
const texts = [
    { name: 'ASCII', text: 'update-server', bytes: Buffer.from('update-server') },
    { name: 'GBK Chinese', text: '测试软件', bytes: gbk('B2E2 CAD4 C8ED BCFE') },
    {
        name: 'record with line break',
        text: '测试软件□1.8□1□http://127.0.0.1/a.exe□A\r\nB□',
        bytes: Buffer.concat([gbk('B2E2 CAD4 C8ED BCFE A1F5'), Buffer.from('1.8'), gbk('A1F5'), Buffer.from('1'),
                              gbk('A1F5'), Buffer.from('http://127.0.0.1/a.exe'), gbk('A1F5'),
                              Buffer.from('A\r\nB'), gbk('A1F5')]),
    },
    { name: 'empty text', text: '', bytes: Buffer.alloc(0) },
];
const passwords = [
    { name: 'password 80706', text: '80706', bytes: Buffer.from('80706') },
    { name: 'empty password', text: '', bytes: Buffer.alloc(0) },
    { name: 'Chinese password', text: '密码', bytes: gbk('C3DC C2EB') },
];

// CRC-32 written here independently of the program, for the default key.
function crc32Text(bytes) {
    let crc = ~0;
    for (const b of bytes) {
        crc ^= b;
        for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xEDB88320 & -(crc & 1));
    }
    return bytes.length === 0 ? '' : ((~crc) >>> 0).toString(16).toUpperCase();
}
const defaultKey = { name: 'default key', text: crc32Text(Buffer.from('https://pellmar.example/update')), bytes: null };

// Runs the tool with the key given as bytes. Natively the key bytes (GBK) reach the tool through
// the shell unchanged; Wine takes arguments as UTF-8 and hands them on in code page 936.
function runTool(command, key, input) {
    let result;
    const keyArgs = key.bytes === null ? [] : ['--key'];
    if (underWine) {
        if (key.bytes !== null) keyArgs.push(key.text);
        result = spawnSync('wine', [tool, command, ...keyArgs], { input });
    } else if (key.bytes === null) {
        result = spawnSync(tool, [command], { input });
    } else {
        const octal = [...key.bytes].map((b) => '\\' + b.toString(8).padStart(3, '0')).join('');
        result = spawnSync('/bin/sh', ['-c', `exec "$0" "$1" --key "$(printf '${octal}')"`, tool, command],
                           { input });
    }
    if (result.error) throw result.error;
    if (result.status !== 0) throw new Error(`${command} exited with ${result.status}: ${result.stderr}`);
    return result.stdout;
}

let passed = 0;
let failed = 0;
function check(label, ok, detail) {
    if (ok) {
        passed++;
        console.log(`ok - ${label}`);
    } else {
        failed++;
        console.log(`not ok - ${label}: ${detail}`);
    }
}

for (const key of [...passwords, defaultKey]) {
    for (const t of texts) {
        const label = `${t.name}, ${key.name}`;
        try {
            // crypto-js enciphers, pellmar-tool deciphers.
            const fromJs = CryptoJS.RC4.encrypt(t.text, key.text).toString();
            const plain = runTool('decipher', key, Buffer.from(fromJs + '\n'));
            const expected = Buffer.concat([t.bytes, Buffer.from('\n')]);
            check(`crypto-js -> pellmar-tool: ${label}`, plain.equals(expected),
                  `got ${plain.toString('hex')}, expected ${expected.toString('hex')}`);

            // pellmar-tool enciphers, crypto-js deciphers.
            const cipherText = runTool('encipher', key, t.bytes).toString().replace(/\n$/, '');
            const length = 4 * Math.ceil((16 + Buffer.byteLength(t.text, 'utf8')) / 3);
            const shapeOk = cipherText.startsWith('U2FsdGVkX1') && cipherText.length === length &&
                            /^[A-Za-z0-9+/]*={0,2}$/.test(cipherText);
            const back = CryptoJS.RC4.decrypt(cipherText, key.text).toString(CryptoJS.enc.Utf8);
            check(`pellmar-tool -> crypto-js: ${label}`, shapeOk && back === t.text,
                  `cipher text ${cipherText}, deciphered ${JSON.stringify(back)}`);
        } catch (error) {
            check(label, false, error.message);
        }
    }
}

// A wrong password fails in crypto-js ("Malformed UTF-8 data") and gives the empty text here.
try {
    const long = '一个足够长的文本，用错误的密码解开时几乎不可能是有效的UTF-8数据。';
    const fromJs = CryptoJS.RC4.encrypt(long, 'right').toString();
    const plain = runTool('decipher', passwords[0], Buffer.from(fromJs + '\n'));
    check('wrong password gives the empty text', plain.equals(Buffer.from('\n')), plain.toString('hex'));
} catch (error) {
    check('wrong password gives the empty text', false, error.message);
}

// The command line itself: the CRC, and usage errors with exit code 2.
{
    const run = (argv, input) => underWine ? spawnSync('wine', [tool, ...argv], { input })
                                           : spawnSync(tool, argv, { input });
    const crc = run(['crc32'], Buffer.from('abc'));
    check('crc32 of abc', crc.status === 0 && crc.stdout.toString() === '352441C2\n', crc.stdout.toString());
    const crcEmpty = run(['crc32'], Buffer.alloc(0));
    check('crc32 of nothing', crcEmpty.status === 0 && crcEmpty.stdout.toString() === '\n',
          crcEmpty.stdout.toString());
    for (const argv of [[], ['sign'], ['encipher', '--password', 'x'], ['decipher', '--key'], ['crc32', '--key', 'x']]) {
        const result = run(argv, Buffer.alloc(0));
        check(`usage error for ${JSON.stringify(argv)}`,
              result.status === 2 && result.stdout.length === 0 && /usage: pellmar-tool/.test(result.stderr.toString()),
              `exit ${result.status}, stderr ${result.stderr}`);
    }
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
