#!/usr/bin/python3
"""Makes a corpus for measuring the GB18030/Big5 guess: realistic Chinese text in both scripts,
in GBK and Big5, and Western text in Windows-1252.

    bench/charset/make_corpus.py OUT_DIR
    build/bench/vantorel-charset-guess OUT_DIR/*     (cmake --build build --target vantorel-charset-guess)

Sources on a Debian machine, no download: the Chinese translations of installed programs
(/usr/share/locale/zh_CN and zh_TW, read with msgunfmt from gettext), generated order records
(names with given names drawn at random from all 3,755 level-1 characters of GB2312,
addresses, goods), and French, German and Spanish translations for the Western text. The
traditional script of the records comes from ICU's uconv (Hans-Hant). Each folder holds 200
files of K lines; its name says the text, the encoding and K:
  records-gbk-K, ui-gbk-K, names-gbk-K      simplified script in GBK      (right: GB18030)
  records-big5-K, ui-big5-K, names-big5-K   traditional script in Big5   (right: Big5)
  records-gbk-trad-K, ui-gbk-trad-K          traditional script in GB18030 (right: GB18030)
  latin1-K                                  Western text in Windows-1252  (right: not Chinese,
                                            unless it is not valid GB18030 at all)
The same seed always gives the same files.
"""
import glob, os, random, re, subprocess, sys

out_dir = sys.argv[1] if len(sys.argv) > 1 else "build/charset-corpus"
os.makedirs(out_dir, exist_ok=True)
os.chdir(out_dir)

# Running text and generated records, in both scripts and three encodings.
random.seed(7)
def mo_lines(lang):
    out=[]
    for f in sorted(glob.glob(f'/usr/share/locale/{lang}/LC_MESSAGES/*.mo')):
        try: txt=subprocess.run(['msgunfmt',f],capture_output=True,text=True).stdout
        except Exception: continue
        for m in re.finditer(r'^msgstr(?:\[\d\])? "(.*)"$',txt,re.M):
            s=m.group(1).replace('\\n',' ').replace('\\"','"').replace('\\t',' ')
            if any('\u4e00'<=c<='\u9fff' for c in s) and 4<=len(s)<=80: out.append(s.replace(',', '，'))
    return out
cn=mo_lines('zh_CN'); tw=mo_lines('zh_TW')
lvl1=[bytes([a,b]).decode('gb2312') for a in range(0xB0,0xD8) for b in range(0xA1,0xFF) if not (a==0xD7 and b>0xF9)]
sur=list("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严")+["欧阳","司马","诸葛","上官"]
prov=["北京市","上海市","广东省广州市","广东省深圳市","浙江省杭州市","江苏省南京市","四川省成都市","湖北省武汉市","福建省厦门市","山东省青岛市","河南省郑州市","辽宁省沈阳市","陕西省西安市","云南省昆明市","黑龙江省哈尔滨市"]
prod=["手机壳","蓝牙耳机","保温杯","笔记本电脑","洗衣液","纯牛奶","有机大米","运动鞋","羽绒服","电动牙刷","不锈钢锅","儿童玩具","护手霜","办公椅","打印纸","充电宝","茶叶礼盒","坚果零食","床上四件套","行李箱"]
def rec():
    name=random.choice(sur)+''.join(random.choice(lvl1) for _ in range(random.choice([1,2,2])))
    addr=random.choice(prov)+''.join(random.choice(lvl1) for _ in range(2))+random.choice(['区','县'])+''.join(random.choice(lvl1) for _ in range(2))+random.choice(['路','街','大道'])+str(random.randint(1,999))+'号'
    p=''.join(random.choice(lvl1) for _ in range(2))+random.choice(prod)
    return f"{random.randint(10**9,10**10)},{name},{addr},{p},{random.randint(1,99)},{random.randint(100,99999)/100}"
recs=[rec() for _ in range(5000)]
def hant(lines):
    r=subprocess.run(['uconv','-f','utf-8','-t','utf-8','-x','Hans-Hant'],input='\n'.join(lines),capture_output=True,text=True).stdout
    return r.split('\n')
recs_t=hant(recs)
sets={'records':(recs,recs_t),'ui':(cn,tw)}
def enc(lines,codec):
    out=[]
    for l in lines:
        try: out.append(l.encode(codec))
        except UnicodeEncodeError: pass
    return out
n=0
for name,(s,t) in sets.items():
    for enc_name,src,codec in [('gbk',s,'gbk'),('big5',t,'cp950'),('gbk-trad',t,'gb18030')]:
        lines=enc(src,codec)
        for k in (1,2,5,20,200):
            d=f'{name}-{enc_name}-{k}'; os.makedirs(d,exist_ok=True)
            for i in range(200):
                body=b'\r\n'.join(random.sample(lines,min(k,len(lines))))+b'\r\n'
                hdr='编号,姓名,地址,商品,数量,金额' if src is s else '編號,姓名,地址,商品,數量,金額'
                if name=='records' and k>1: body=hdr.encode(codec)+b'\r\n'+body
                open(f'{d}/{i}.csv','wb').write(body); n+=1

# Short files of names only; Western text.
random.seed(11)
lvl1=[bytes([a,b]).decode('gb2312') for a in range(0xB0,0xD8) for b in range(0xA1,0xFF) if not (a==0xD7 and b>0xF9)]
sur=list("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严")
names=[random.choice(sur)+''.join(random.choice(lvl1) for _ in range(random.choice([1,2,2]))) for _ in range(3000)]
r=subprocess.run(['uconv','-f','utf-8','-t','utf-8','-x','Hans-Hant'],input='\n'.join(names),capture_output=True,text=True).stdout.split('\n')
for tag,src,codec in [('names-gbk',names,'gbk'),('names-big5',r,'cp950')]:
    enc=[]
    for l in src:
        try: enc.append(l.encode(codec))
        except UnicodeEncodeError: pass
    for k in (1,3,10):
        d=f'{tag}-{k}'; os.makedirs(d,exist_ok=True)
        for i in range(200):
            open(f'{d}/{i}.csv','wb').write(b'id,name\n'+b'\n'.join(b'%d,'%j+x for j,x in enumerate(random.sample(enc,k)))+b'\n')
# Western text in Latin-1 from French/German/Spanish translations
def mo_lines(lang):
    out=[]
    for f in sorted(glob.glob(f'/usr/share/locale/{lang}/LC_MESSAGES/*.mo'))[:40]:
        txt=subprocess.run(['msgunfmt',f],capture_output=True,text=True).stdout
        for m in re.finditer(r'^msgstr(?:\[\d\])? "(.*)"$',txt,re.M):
            s=m.group(1).replace('\\n',' ')
            if any(ord(c)>127 for c in s) and len(s)<100:
                try: out.append(s.encode('cp1252'))
                except UnicodeEncodeError: pass
    return out
lat=mo_lines('fr')+mo_lines('de')+mo_lines('es')
for k in (1,3,10,50):
    d=f'latin1-{k}'; os.makedirs(d,exist_ok=True)
    for i in range(200):
        open(f'{d}/{i}.csv','wb').write(b'\n'.join(random.sample(lat,k))+b'\n')
